/*
 * Keeps the chosen paths in three places that must agree: the rows of the tree, file_paths and
 * _known_paths. Both adding slots get their selection from _choose_paths and send each path
 * through _add_path, which drops duplicates and updates all three; remove_selected takes a path
 * out of all three. Row i of the tree is entry i of file_paths, and removal depends on that, so
 * the tree must not be sorted or filled by another route.
 */
#include "widgets/path_chooser.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <iostream>

TFilePickerWidget::TFilePickerWidget(const QString& label)
    : add_button(new QPushButton(QStringLiteral("+"))),
      remove_button(new QPushButton(QStringLiteral("-"))),
      add_folder_button(new QPushButton(QStringLiteral("Add Folder"))),
      tree_widget(new QTreeWidget),
      group(new QGroupBox(label)) {
    add_button->setMaximumSize(30, 30);
    remove_button->setMaximumSize(30, 30);
    tree_widget->setHeaderLabels({QStringLiteral("Files")});

    auto* plus_minus = new QHBoxLayout;
    plus_minus->addWidget(add_button);
    plus_minus->addWidget(remove_button);
    plus_minus->setSpacing(0);
    plus_minus->setContentsMargins(0, 0, 20, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addLayout(plus_minus);
    buttons->addWidget(add_folder_button);
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);

    auto* group_layout = new QVBoxLayout;
    group_layout->addWidget(tree_widget);
    group_layout->addLayout(buttons);
    group_layout->setSpacing(0);
    group_layout->setContentsMargins(2, 2, 2, 2);
    // Installing the layout makes group the parent of the tree and the buttons, and setLayout
    // below makes this widget the parent of group. They were created without parents, so this is
    // what gets them deleted.
    group->setLayout(group_layout);

    auto* outer = new QVBoxLayout;
    outer->addWidget(group);
    setLayout(outer);

    connect(add_button, &QPushButton::clicked, this, &TFilePickerWidget::add_files);
    connect(add_folder_button, &QPushButton::clicked, this, &TFilePickerWidget::add_folder_files);
    connect(remove_button, &QPushButton::clicked, this, &TFilePickerWidget::remove_selected);
    connect(tree_widget, &QTreeWidget::itemClicked, this, &TFilePickerWidget::test);
}

const QStringList& TFilePickerWidget::get_files() const { return file_paths; }

QSize TFilePickerWidget::sizeHint() const { return QSize(10, 150); }

std::optional<QStringList> TFilePickerWidget::_choose_paths(QFileDialog::FileMode mode) {
    QFileDialog dialog;
    dialog.setFileMode(mode);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

void TFilePickerWidget::_add_path(const QString& path) {
    // Exact text comparison: the same file under two path texts is kept twice.
    if (_known_paths.contains(path)) return;
    // List and tree both grow at the end, which keeps the new row number equal to its list index.
    file_paths.append(path);
    _known_paths.insert(path);
    auto* item = new QTreeWidgetItem;
    item->setText(0, path);
    tree_widget->addTopLevelItem(item);
}

void TFilePickerWidget::add_files() {
    const auto chosen = _choose_paths(QFileDialog::ExistingFiles);
    if (!chosen) return;
    for (const QString& path : *chosen) _add_path(path);
}

void TFilePickerWidget::add_folder_files() {
    const auto chosen = _choose_paths(QFileDialog::Directory);
    if (!chosen || chosen->isEmpty()) return;
    const QString folder = chosen->first();
    // The root folder already ends in a slash, so "/" gives "/a.tif". A doubled slash would be a
    // different text and pass the duplicate test in _add_path.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

    // The listing order of the operating system, unsorted, hidden entries
    // included; subfolders are not descended into. An unreadable folder lists nothing.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        // The suffix test is case-sensitive, so "a.TIF" and "a.tiff" are skipped. It runs first,
        // so only matching names cost a file lookup.
        const QString path = prefix + entries.fileName();
        // isFile() follows a link and is true only for a regular file at its end.
        if (path.endsWith(QStringLiteral(".tif")) && QFileInfo(path).isFile()) _add_path(path);
    }
}

void TFilePickerWidget::remove_selected() {
    // Row numbers are looked up after the removals before them, so any order
    // of the selection removes the right rows.
    const QList<QTreeWidgetItem*> selected = tree_widget->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        // With rows a, b, c and both a and c selected, a leaves row 0 and c is then found at row
        // 1, in tree and list alike.
        const int row = tree_widget->indexOfTopLevelItem(item);
        if (row < 0) continue;
        // takeTopLevelItem gives up ownership of the item, so it is deleted here.
        delete tree_widget->takeTopLevelItem(row);
        // Dropping the path from the set as well lets the user add it again later.
        _known_paths.remove(file_paths.takeAt(row));
    }
}

void TFilePickerWidget::test(QTreeWidgetItem* item) {
    std::cout << item->text(0).toStdString() << std::endl;
}
