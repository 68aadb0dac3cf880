#pragma once
// A titled list of file paths chosen by the user: "+" adds picked files,
// "-" removes the selected rows, "Add Folder" adds a folder's ".tif" files.
// Its owner reads the paths with get_files(); it emits no signals.
#include <QFileDialog>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QGroupBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TFilePickerWidget : public QWidget {
    Q_OBJECT
public:
    explicit TFilePickerWidget(const QString& label = QStringLiteral("test"));

    // The picker's own list, in the order added (no copy): a caller that keeps
    // the reference sees later additions and removals.
    const QStringList& get_files() const;

    QSize sizeHint() const override;

    QPushButton* add_button;
    QPushButton* remove_button;
    QPushButton* add_folder_button;
    QTreeWidget* tree_widget;
    QGroupBox* group;

public slots:
    void add_files();
    void add_folder_files();
    void remove_selected();
    void test(QTreeWidgetItem* item);

protected:
    // Runs a modal file dialog in the given mode and gives its selected paths,
    // or nothing when it was not accepted. Tests replace it so they don't block.
    virtual std::optional<QStringList> _choose_paths(QFileDialog::FileMode mode);

private:
    void _add_path(const QString& path);

    QStringList file_paths;
    // The same paths as file_paths, so the duplicate test stays constant-time
    // when a folder of thousands of files is added.
    QSet<QString> _known_paths;
};
