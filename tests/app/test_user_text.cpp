// What the shell says to the user: failures as sentences, and names and
// messages from outside the program shown as they stand in every box, label
// and tool tip, whatever markup they seem to hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <functional>
#include <memory>

#include "app/abr_workbench.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "app/outline_wiring.h"
#include "app/user_text.h"
#include "gui/inference_panel.h"
#include "gui/outline_entry.h"
#include "gui/slide_card.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"
#include "widgets/plain_text.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

TEST(UserText, AFailureIsShownAsASentence) {
    const struct {
        const char* message;
        QString shown;
    } cases[] = {
        {"select a piece to import the boxes into", "Select a piece to import the boxes into."},
        {"  cannot read a.tif: no such file  ", "Cannot read a.tif: no such file."},
        {"Done!", "Done!"},
        {"Why?", "Why?"},
        // A model's message cut after six lines ends in its ellipsis alone.
        {"line 1\nline 6\n\u2026", "Line 1\nline 6\n\u2026"},
        {"", "ValueError."},
    };
    for (const auto& c : cases) EXPECT_EQ(tarnel::shell::user_message(tarnel::ValueError(c.message)), c.shown) << c.message;
}

// What a label draws, and what it would draw with its text read as markup.
QImage drawn(QLabel& label) { return label.grab().toImage(); }
QImage drawn_as_markup(QLabel& label) {
    const Qt::TextFormat format = label.textFormat();
    label.setTextFormat(Qt::RichText);
    const QImage image = drawn(label);
    label.setTextFormat(format);
    return image;
}

const QString kName = "<b>x.tif";  // a file's name that looks like markup
const QString kRecording = "<b>x.txt";

// A store that keeps nothing and says it stored.
class StubStore : public tarnel::shell::ExperimentStore {
public:
    std::size_t size() const override { return 0; }
    std::string location() const override { return "/stub/trace_bank.trch"; }
    tarnel::shell::StoreOutcome add(const std::shared_ptr<ABRExperiment>&) override {
        tarnel::shell::StoreOutcome outcome;
        outcome.stored = true;
        outcome.entries = 1;
        return outcome;
    }
};

// Every box and label of the program that shows a name from outside shows it
// as plain text: each label holding the name is a plain-text label, and what
// it draws differs from what the markup would draw.
TEST(UserText, NamesThatLookLikeMarkupShowAsTheyStand) {
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(4, 5, 3, tarnel::DType::uint8), "/scans/" + kName.toStdString(),
                                         7, cochlea);
    cochlea->add_child(piece);
    cochlea->set_selected_children({piece->id});
    piece->tree_item->setText(0, kName);
    const QString name = tarnel::shell::piece_name(piece->filename, piece->id);
    ASSERT_EQ(name, kName);

    QTemporaryDir recordings;
    const struct {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        QString shown = kName;
    } cases[] = {
        {"the delete-piece question", [&] { return delete_piece_box(tarnel::shell::delete_piece_question(name)); }},
        {"a failure box (images that could not be opened)",
         [&] {
             return tarnel::plain_message_box(QMessageBox::Warning, "Open image failed",
                                              tarnel::shell::open_failures_message({name + ": cannot decode it."}),
                                              QMessageBox::Ok);
         }},
        {"a failure box with a library's message",
         [&] {
             return tarnel::plain_message_box(QMessageBox::Warning, "Open failed",
                                              tarnel::shell::user_message(tarnel::RuntimeError(
                                                  "cannot read /data/" + kName.toStdString() + ": permission denied")),
                                              QMessageBox::Ok, nullptr, "A second line: " + name);
         }},
        {"the notice of ASSIGN FREQ, through the window",
         [&] {
             auto w = std::make_unique<MainWindow>();
             w->findChild<ImportWiring*>()->addPieces({std::make_shared<Piece>(
                 tarnel::ImageArray(4, 5, 3, tarnel::DType::uint8), "/scans/" + kName.toStdString(), 8, w->cochlea())});
             w->findChild<EvalWidget*>()->assign_freq_button->click();
             EXPECT_TRUE(w->findChild<QMessageBox*>());
             return w;
         }},
        {"the piece card's name",
         [&] {
             auto card = std::make_unique<PieceSidebarInfoWidget>(cochlea);
             card->update();
             return card;
         }},
        {"the label under Store, after a Store of a recording of that name",
         [&] {
             auto bench = std::make_unique<ABRWorkbench>(nullptr, "/nowhere", nullptr, [](const std::string&) {
                 return tarnel::shell::StoreAtStart{std::make_unique<StubStore>(), "", false};
             });
             const QString file = recordings.filePath(kRecording);
             qmv_fixture::write(file, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
             bench->openRecordings({file});
             EXPECT_TRUE(tarnel::testing::process_events_until([&] { return !bench->busy(); }));
             bench->storeCurrent();
             EXPECT_TRUE(tarnel::testing::process_events_until([&] { return !bench->storing(); }));
             return bench;
         },
         kRecording},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto widget = c.make();
        widget->resize(widget->sizeHint().expandedTo(QSize(400, 100)));
        widget->ensurePolished();
        int showing = 0;
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (!label->text().contains(c.shown)) continue;
            ++showing;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            EXPECT_NE(drawn(*label), drawn_as_markup(*label)) << label->text().toStdString();
        }
        EXPECT_GE(showing, 1);
    }
}

// A status message too wide for its room is shown shortened, in a label of
// its own, and whole in that label's tool tip: both as they stand.
TEST(UserText, AShortenedStatusMessageAndItsToolTipShowTheNameAsItStands) {
    MainWindow w;
    w.resize(900, 600);
    w.show();
    const QString message = "Opened /data/" + kName + " " + QString("and a long way on ").repeated(20);
    w.statusBar()->showMessage(message);
    QLabel* shortened = w.statusBar()->findChild<QLabel*>("message_shortened");
    ASSERT_TRUE(shortened);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return shortened->isVisible(); }));
    EXPECT_EQ(shortened->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shortened->text().contains(kName)) << shortened->text().toStdString();
    EXPECT_EQ(shortened->toolTip(), tarnel::plain_tool_tip(message));
}

TEST(UserText, APlainToolTipSaysItsTextAsItStands) {
    for (const QString& text : {kName, QString("a & b\n<i>c</i>  d"), QString("plain")}) {
        const QString tip = tarnel::plain_tool_tip(text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();  // so that Qt reads it as written
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), text) << tip.toStdString();
    }
}

}  // namespace
