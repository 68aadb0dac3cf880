// The file picker, with its file dialogs replaced by scripted answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <optional>

#include "tests/support/test_application.h"
#include "widgets/path_chooser.h"

namespace {

// Answers each dialog with the next scripted selection (nothing = cancelled).
class ScriptedPicker : public TFilePickerWidget {
public:
    using TFilePickerWidget::TFilePickerWidget;

    // Each dialog takes one entry from the front, so an answer must be queued before the click;
    // front() on an empty deque is undefined behaviour.
    std::deque<std::optional<QStringList>> answers;
    std::vector<QFileDialog::FileMode> modes;

protected:
    // Stands in for the modal dialog, which would block the test. The mode is recorded first, so a
    // test can tell afterwards which kind of dialog each click asked for.
    std::optional<QStringList> _choose_paths(QFileDialog::FileMode mode) override {
        modes.push_back(mode);
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Reads the top-level rows in display order and expects each to be a leaf. Comparing the result
// with get_files() shows whether the tree and the list still agree.
QStringList rows_of(const TFilePickerWidget& picker) {
    QStringList rows;
    for (int i = 0; i < picker.tree_widget->topLevelItemCount(); ++i) {
        rows << picker.tree_widget->topLevelItem(i)->text(0);
        EXPECT_EQ(picker.tree_widget->topLevelItem(i)->childCount(), 0);
    }
    return rows;
}

// Leaves an empty file behind, truncating one that already exists. ASSERT_TRUE returns from this
// function only, so the calling test carries on after a failure.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class FilePicker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    // The answer goes in before the click, because mouseClick runs the button's handler before it
    // returns and the handler asks for the paths right then.
    void add_files(ScriptedPicker& picker, std::optional<QStringList> answer) {
        picker.answers.push_back(std::move(answer));
        QTest::mouseClick(picker.add_button, Qt::LeftButton);
    }

    void add_folder(ScriptedPicker& picker, std::optional<QStringList> answer) {
        picker.answers.push_back(std::move(answer));
        QTest::mouseClick(picker.add_folder_button, Qt::LeftButton);
    }

    // a.tif, .b.tif, c.TIF, d.tiff, a folder e.tif, a link f.tif to a regular
    // file, and a broken link g.tif.
    void make_folder() {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("images"));
        // mkpath creates the missing parent too, so this one call makes both the images folder and
        // the e.tif folder in it, and the files below have somewhere to go.
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/e.tif")));
        for (const char* name : {"a.tif", ".b.tif", "c.TIF", "d.tiff"}) touch(folder + "/" + name);
        touch(dir.filePath(QStringLiteral("target.bin")));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target.bin")), folder + QStringLiteral("/f.tif")));
        // A link can be made to a target that does not exist, which is how g.tif comes to be
        // broken.
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing.bin")), folder + QStringLiteral("/g.tif")));
    }

    // The taken names in the order the operating system lists the folder.
    QStringList listed(const QString& prefix) const {
        QStringList paths;
        // The order of directory_iterator is unspecified, so the expected list is read from the
        // same folder instead of being fixed or sorted.
        for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
            const QString name = QString::fromStdString(entry.path().filename().string());
            // Three of the seven entries count. c.TIF and d.tiff miss the exact, case-sensitive
            // suffix, e.tif is a folder and g.tif leads nowhere. f.tif counts because its target
            // is a regular file, and .b.tif because hidden names are not skipped.
            if (name == "a.tif" || name == ".b.tif" || name == "f.tif") paths << prefix + name;
        }
        return paths;
    }

    // Removed with its contents when the fixture is destroyed. GoogleTest builds a new fixture for
    // each test, so no files carry over.
    QTemporaryDir dir;
    // Empty until make_folder() has run, which therefore has to come before listed().
    QString folder;
};

TEST_F(FilePicker, StartsEmptyWithItsTitleAndButtons) {
    TFilePickerWidget unnamed;
    EXPECT_EQ(unnamed.group->title(), QStringLiteral("test"));
    EXPECT_TRUE(unnamed.get_files().isEmpty());
    EXPECT_EQ(unnamed.tree_widget->columnCount(), 1);
    EXPECT_EQ(unnamed.tree_widget->headerItem()->text(0), QStringLiteral("Files"));
    EXPECT_EQ(unnamed.add_button->text(), QStringLiteral("+"));
    EXPECT_EQ(unnamed.remove_button->text(), QStringLiteral("-"));
    EXPECT_EQ(unnamed.add_folder_button->text(), QStringLiteral("Add Folder"));
    EXPECT_EQ(unnamed.add_button->maximumSize(), QSize(30, 30));
    EXPECT_EQ(unnamed.remove_button->maximumSize(), QSize(30, 30));
    // The hint does not depend on the content: the same size is expected again once files have
    // been added.
    EXPECT_EQ(unnamed.sizeHint(), QSize(10, 150));

    TFilePickerWidget named(QStringLiteral("Training Data"));
    EXPECT_EQ(named.group->title(), QStringLiteral("Training Data"));
}

TEST_F(FilePicker, PlusAddsPickedFilesOnceInOrder) {
    ScriptedPicker picker;
    // Bound before anything is added, so the comparison below also shows that get_files() gives
    // access to the live list and not to a copy.
    const QStringList& files = picker.get_files();  // the picker's own list
    add_files(picker, QStringList{"/data/b.tif", "/data/a.tif", "/data/b.tif"});
    add_files(picker, QStringList{"/data/a.tif", "/data/c.png", "/data/./c.png"});
    // The second b.tif in the first answer and the a.tif in the next are dropped, and the first
    // position is kept. "/data/./c.png" stays beside "/data/c.png" because duplicates are judged
    // by path text, not by the file they lead to.
    const QStringList want{"/data/b.tif", "/data/a.tif", "/data/c.png", "/data/./c.png"};
    EXPECT_EQ(files, want);
    EXPECT_EQ(rows_of(picker), want);
    EXPECT_EQ(picker.modes, (std::vector{QFileDialog::ExistingFiles, QFileDialog::ExistingFiles}));
    EXPECT_EQ(picker.sizeHint(), QSize(10, 150));
}

TEST_F(FilePicker, CancelledDialogsChangeNothing) {
    ScriptedPicker picker;
    add_files(picker, QStringList{"/x.tif"});
    add_files(picker, std::nullopt);
    add_folder(picker, std::nullopt);
    EXPECT_EQ(picker.get_files(), QStringList{"/x.tif"});
    EXPECT_EQ(rows_of(picker), QStringList{"/x.tif"});
    // A cancelled dialog was still opened, so three modes are recorded although only the first
    // answer added a file.
    EXPECT_EQ(picker.modes, (std::vector{QFileDialog::ExistingFiles, QFileDialog::ExistingFiles, QFileDialog::Directory}));
}

TEST_F(FilePicker, AddFolderTakesRegularDotTifFilesInListingOrder) {
    make_folder();
    struct Case {
        const char* name;
        QString chosen;
        QString prefix;
    };
    // Both spellings expect the same prefix: a slash is added when it is missing and not doubled
    // when it is there.
    const Case cases[] = {
        {"plain path", folder, folder + "/"},
        {"trailing slash", folder + "/", folder + "/"},
    };
    for (const Case& c : cases) {
        ScriptedPicker picker;
        add_folder(picker, QStringList{c.chosen});
        add_folder(picker, QStringList{c.chosen});  // a second time adds nothing
        EXPECT_EQ(picker.get_files(), listed(c.prefix)) << c.name;
        EXPECT_EQ(rows_of(picker), listed(c.prefix)) << c.name;
        EXPECT_EQ(picker.modes.front(), QFileDialog::Directory);
    }
}

TEST_F(FilePicker, SameFileUnderAnotherPathTextIsListedAgain) {
    make_folder();
    const QString via_link = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(folder, via_link));
    ScriptedPicker picker;
    add_files(picker, QStringList{folder + "/a.tif"});
    add_folder(picker, QStringList{folder});
    add_folder(picker, QStringList{via_link});
    // Six rows in the end: a.tif first because it was picked on its own, then the folder's other
    // two in listing order, then all three again under the link's prefix.
    QStringList want{folder + "/a.tif"};
    for (const QString& p : listed(folder + "/"))
        if (!want.contains(p)) want << p;
    want << listed(via_link + "/");
    EXPECT_EQ(picker.get_files(), want);
}

// Covers a path that does not exist and an accepted dialog with an empty selection. Neither may
// add a row or let an exception out of the click.
TEST_F(FilePicker, UnlistableFolderAddsNothing) {
    ScriptedPicker picker;
    add_folder(picker, QStringList{dir.filePath(QStringLiteral("does-not-exist"))});
    add_folder(picker, QStringList{});
    EXPECT_TRUE(picker.get_files().isEmpty());
}

TEST_F(FilePicker, MinusRemovesTheSelectedRowsWhateverTheirOrder) {
    const QStringList four{"/r0.tif", "/r1.tif", "/r2.tif", "/r3.tif"};
    // The reverse pass selects row 2 before row 0. Removing by stored index from the lowest up
    // would go wrong: once r0 is gone, r2 sits at index 1 and index 2 holds r3. Both passes must
    // leave r1 and r3.
    for (bool reverse : {false, true}) {
        ScriptedPicker picker;
        add_files(picker, four);
        auto* tree = picker.tree_widget;
        // The user selects one row at a time; two rows are selected in code.
        tree->topLevelItem(reverse ? 2 : 0)->setSelected(true);
        tree->topLevelItem(reverse ? 0 : 2)->setSelected(true);
        ASSERT_EQ(tree->selectedItems().size(), 2);
        QTest::mouseClick(picker.remove_button, Qt::LeftButton);
        EXPECT_EQ(picker.get_files(), (QStringList{"/r1.tif", "/r3.tif"})) << reverse;
        EXPECT_EQ(rows_of(picker), (QStringList{"/r1.tif", "/r3.tif"})) << reverse;

        // Nothing selected: nothing happens. A removed path can be added again.
        tree->clearSelection();
        QTest::mouseClick(picker.remove_button, Qt::LeftButton);
        add_files(picker, QStringList{"/r0.tif", "/r1.tif"});
        // r1 was still listed and is skipped; r0 had been removed, so it is added at the end and
        // not at its old place.
        EXPECT_EQ(picker.get_files(), (QStringList{"/r1.tif", "/r3.tif", "/r0.tif"})) << reverse;
        EXPECT_EQ(rows_of(picker), picker.get_files());
    }
}

TEST_F(FilePicker, ClickedRowPrintsItsPath) {
    ScriptedPicker picker;
    add_files(picker, QStringList{"/a/one.tif", "/a/two.tif"});
    ::testing::internal::CaptureStdout();
    // Emitting the signal directly runs the handler without a visible tree or a click position.
    // Using row 1 shows that the path comes from the clicked item and not simply from the first
    // row.
    emit picker.tree_widget->itemClicked(picker.tree_widget->topLevelItem(1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "/a/two.tif\n");
}

}  // namespace
