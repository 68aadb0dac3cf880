// The import panel's frame: construction, layout, connections, the signal
// fence, the buttons' state and the operations the shell calls.
#include "gui/intake_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/intake_panel_rules.h"
#include "platform/image_reader.h"
#include "state/cochlea.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"
#include "widgets/plain_text.h"
#include "widgets/tapper.h"

using tarnel::guarded;

// The widgets must exist before create_layouts places them and slots_and_signals connects them,
// since both work through the raw member pointers. The default background runner is synchronous:
// work and then adopt have both finished when _in_background returns, so without a replacement an
// import blocks the GUI thread while it reads.
ImportImageWidget::ImportImageWidget(std::shared_ptr<Cochlea> state_in)
    : QWidget(nullptr),
      _imread(tarnel::image_reader::imread),
      _in_background([](std::function<void()> work, std::function<void()> adopt) {
          // The wait cursor while the files are read, not over a message.
          QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
          work();
          // Override cursors form a stack, so this pops exactly the one pushed above. It is
          // reached because work must not throw: the import's reading stores a failure in its
          // record instead.
          QApplication::restoreOverrideCursor();
          adopt();
      }) {
    // Neither listener goes into a layout, so no parent takes ownership of them and the destructor
    // deletes both.
    was_changed = new Listener(false);
    new_candidate_added = new Listener(false);
    // The member is a weak pointer, so the panel does not keep the cochlea alive; each use locks
    // it and has to cope with null.
    state = std::move(state_in);
    pieces_label = new QLabel("Pieces");
    piece_name_list = new QListWidget();
    add_piece_button = new TPushButton("ADD");
    remove_piece_button = new TPushButton("REMOVE");
    remove_all_button = new TPushButton("CLEAR");
    remove_all_button->setDangerButton(true);
    import_button = new TPushButton("IMPORT");
    import_button->setToolTip("Imports new images");
    cancel_button = (new TPushButton("CANCEL"))->setWarningButton(true);
    cancel_button->setToolTip("Aborts imports or update");
    update_button = new TPushButton("UPDATE");
    update_button->setToolTip("Saves updates to piece metadata");
    px_size_input = new PixelSizeBox();
    piece_ordering_input = new QSpinBox();
    // Before there are candidates the range is 0 to 0. Populating the form asks for -1 when an
    // order is 0 or unset, and the box clamps that to 0.
    piece_ordering_input->setMaximum(0);
    animal_selector = new QComboBox();
    animal_selector->addItem("Mouse");
    red_channel_label = new QLineEdit();
    green_channel_label = new QLineEdit();
    blue_channel_label = new QLineEdit();
    microscopy_selector = new QComboBox();
    // Item 0 has to stay "Unspecified": the form falls back to item 0 for an unset or unknown
    // microscope. The match is exact and case-sensitive, so rewording an entry stops stored values
    // from finding it.
    microscopy_selector->addItems({"Unspecified", "Confocal", "Widefield", "Brightfield", "SEM", "Epifluorescence"});
    microscopy_selector->setCurrentIndex(0);
    zoom_selector = new QLineEdit();
    apply_metadata_to_all_button = new TPushButton("APPLY TO ALL");
    apply_metadata_to_all_button->setFixedWidth(120);
    apply_metadata_to_all_button->setWarningButton(true);

    create_layouts();
    slots_and_signals();
    // Called directly because the listeners already start at false and emit only on a change;
    // setting them to false would leave both buttons enabled.
    enableUpdateButton(false);
    enableImportButton(false);
    // Comes last because it needs the combo items and the order range set above. It fences the
    // fields' signals, so filling the form does not count as an edit.
    _populate_fields_from_candidate(_get_default_candidate());
}

// Signals are blocked before the rows go because taking the current row moves the selection, and
// onItemChange would then refill the form of a panel being torn down. takeItem gives up the list's
// ownership, which leaves each row to the shared pointers holding it.
ImportImageWidget::~ImportImageWidget() {
    // The rows belong to the candidates: take them out before the list, a
    // child widget, would delete them.
    piece_name_list->blockSignals(true);
    while (piece_name_list->count() > 0) piece_name_list->takeItem(0);
    delete was_changed;
    delete new_candidate_added;
}

void ImportImageWidget::create_layouts() {
    auto* main = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    left->addWidget(pieces_label);
    left->addWidget(piece_name_list);
    auto* list_buttons = new QHBoxLayout();
    list_buttons->addWidget(add_piece_button);
    list_buttons->addWidget(remove_piece_button);
    list_buttons->addWidget(remove_all_button);
    left->addLayout(list_buttons);

    auto* right = new QVBoxLayout();
    auto* required = new QGroupBox("Required Metadata");
    auto* required_form = new QFormLayout();
    required_form->addRow(new QLabel("Pixel Size (nm)"), px_size_input);
    required_form->addRow(new QLabel("Animal"), animal_selector);
    required_form->addRow(new QLabel("Piece Order"), piece_ordering_input);
    required->setLayout(required_form);
    right->addWidget(required);

    auto* optional = new QGroupBox("Optional Metadata");
    auto* optional_box = new QVBoxLayout();
    auto* optional_form = new QFormLayout();
    optional_form->addRow(new QLabel("Red Stain"), red_channel_label);
    optional_form->addRow(new QLabel("Green Stain"), green_channel_label);
    optional_form->addRow(new QLabel("Blue Stain"), blue_channel_label);
    // The casts select the overload taking two widgets; bare null pointers would be ambiguous
    // between a widget and a layout as the field.
    optional_form->addRow(static_cast<QWidget*>(nullptr), static_cast<QWidget*>(nullptr));
    optional_form->addRow(new QLabel("Microscope"), microscopy_selector);
    optional_form->addRow(new QLabel("Zoom"), zoom_selector);
    optional_box->addLayout(optional_form);
    auto* apply_row = new QHBoxLayout();
    apply_row->setContentsMargins(0, 0, 0, 0);
    apply_row->addStretch(1);
    apply_row->addWidget(apply_metadata_to_all_button);
    optional_box->addLayout(apply_row);
    optional->setLayout(optional_box);
    right->addWidget(optional);

    auto* end_buttons = new QHBoxLayout();
    end_buttons->addWidget(import_button);
    end_buttons->addWidget(update_button);
    end_buttons->addWidget(cancel_button);
    right->addLayout(end_buttons);
    right->addStretch(1);

    main->addLayout(left);
    main->addLayout(right);
    // Installing the layout reparents the widgets placed above to the panel, while those in the
    // two forms belong to their group boxes. From here Qt deletes them with the panel.
    setLayout(main);
}

void ImportImageWidget::slots_and_signals() {
    // Every receiver reports its own failures (guarded), so none escapes to Qt.
    connect(was_changed, &Listener::valueChanged, this, &ImportImageWidget::enableUpdateButton);
    // Both button slots rely on the signal's argument. The listener emits before it stores, so
    // reading value() inside a slot would give the old state.
    connect(new_candidate_added, &Listener::valueChanged, this, &ImportImageWidget::enableImportButton);
    // The operation's name travels with the click so that a failure is reported under it. The
    // checked flag of clicked is dropped, as the operations take no arguments.
    auto on_click = [this](TPushButton* button, const char* where, void (ImportImageWidget::*operation)()) {
        connect(button, &QPushButton::clicked, this, [this, where, operation] { guarded(where, [&] { (this->*operation)(); }); });
    };
    on_click(add_piece_button, "create_candidate", &ImportImageWidget::create_candidate);
    on_click(remove_piece_button, "delete_candidate", &ImportImageWidget::delete_candidate);
    on_click(remove_all_button, "clear_all", &ImportImageWidget::clear_all);
    on_click(import_button, "update_state_from_candidates", &ImportImageWidget::update_state_from_candidates);
    on_click(cancel_button, "cancelImport", &ImportImageWidget::cancelImport);
    on_click(update_button, "update_pieces_from_candidates", &ImportImageWidget::update_pieces_from_candidates);
    on_click(apply_metadata_to_all_button, "assignOptionalMetadataToAll",
             &ImportImageWidget::assignOptionalMetadataToAll);
    connect(piece_name_list, &QListWidget::currentRowChanged, this, &ImportImageWidget::onItemChange);
    // A changed order goes to update_piece_order and not to onFieldChange, although onFieldChange
    // also copies this box's value into the record it writes.
    connect(piece_ordering_input, &QSpinBox::valueChanged, this,
            [this] { guarded("update_piece_order", [&] { update_piece_order(); }); });
    // These handlers are connected without a wrapper because onFieldChange, like onItemChange,
    // guards its own body.
    connect(px_size_input, &QSpinBox::valueChanged, this, &ImportImageWidget::onFieldChange);
    connect(animal_selector, &QComboBox::currentIndexChanged, this, &ImportImageWidget::onFieldChange);
    // editingFinished fires on Enter or loss of focus, so a text field rewrites the candidate once
    // per edit and not on every keystroke.
    connect(red_channel_label, &QLineEdit::editingFinished, this, &ImportImageWidget::onFieldChange);
    connect(green_channel_label, &QLineEdit::editingFinished, this, &ImportImageWidget::onFieldChange);
    connect(blue_channel_label, &QLineEdit::editingFinished, this, &ImportImageWidget::onFieldChange);
    connect(microscopy_selector, &QComboBox::currentIndexChanged, this, &ImportImageWidget::onFieldChange);
    connect(zoom_selector, &QLineEdit::editingFinished, this, &ImportImageWidget::onFieldChange);
}

namespace {
// The widgets whose signals the fence blocks, APPLY TO ALL never among them.
template <typename F>
void for_fenced(ImportImageWidget& w, F&& f) {
    // The two listeners are not in this list either, so writing them inside the fence still
    // switches the UPDATE and IMPORT buttons. A new form field belongs here, or populating the
    // form would trigger its edit handler.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             w.piece_name_list, w.add_piece_button, w.remove_all_button, w.remove_piece_button, w.import_button,
             w.cancel_button, w.update_button, w.px_size_input, w.piece_ordering_input, w.animal_selector,
             w.red_channel_label, w.green_channel_label, w.blue_channel_label, w.microscopy_selector,
             w.zoom_selector})
        f(widget);
}
}  // namespace

// Blocking is a flag, not a count, so fences do not nest. _populate_fields_from_candidate ends
// with enable_slots, and a caller that had fenced the panel itself finds the signals live again
// afterwards.
void ImportImageWidget::disable_slots() {
    for_fenced(*this, [](QWidget* widget) { widget->blockSignals(true); });
}

void ImportImageWidget::enable_slots() {
    for_fenced(*this, [](QWidget* widget) { widget->blockSignals(false); });
}

// QWidget::show is not virtual, so showing the panel through a QWidget pointer skips the row
// selection. Moving to row 0 fills the form through onItemChange; if row 0 is already current, no
// signal comes and the form stays as it is.
void ImportImageWidget::show() {
    if (piece_name_list->count() > 0) piece_name_list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    QWidget::show();
}

// Construction does not call this; when called, it replaces the tooltips the constructor gave
// IMPORT, CANCEL and UPDATE.
void ImportImageWidget::set_tooltips() {
    add_piece_button->setToolTip("Adds a piece for import");
    remove_piece_button->setToolTip(
        "Removes a piece from import. Will delte a piece that's already been imported.");
    remove_all_button->setToolTip("Removes all pieces and associated data.");
    import_button->setToolTip("Imports all pieces and loads them into memory.");
    cancel_button->setToolTip("Cancels the import");
    update_button->setToolTip("Saves any changed piece metadata.");
}

void ImportImageWidget::set_button_heights(int height) {
    for (TPushButton* button : {add_piece_button, remove_piece_button, cancel_button, update_button, import_button})
        button->setFixedHeight(height);
}

// A button disabled here stays disabled when the panel is disabled and enabled again around an
// import, because Qt re-enables only children that were not disabled explicitly.
void ImportImageWidget::enableUpdateButton(bool enabled) {
    update_button->setEnabled(enabled);
    update_button->setDisabled(!enabled);
    update_button->update();
}

void ImportImageWidget::enableImportButton(bool enabled) {
    import_button->setEnabled(enabled);
    import_button->setDisabled(!enabled);
    import_button->update();
}

// While the list is empty, onFieldChange stores the form's edits in default_candidate, so this
// returns the metadata last entered there. The copy shares its list_item pointer and may have no
// filename; a new candidate needs a row of its own.
ImportCandidateDict ImportImageWidget::_get_default_candidate() const { return default_candidate; }

// from_piece makes IMPORT skip the record, and the filename is what UPDATE matches to find the
// piece again. The new row is not yet in any list.
ImportCandidateDict ImportImageWidget::_candidate_from_piece(const Piece& piece) {
    return ImportCandidateDict{
        .filename = piece.filename,
        .px_size = piece.pixel_size_xy,
        .animal = piece.animal,
        .piece_order = piece.relative_order,
        .stains = piece.stain_label,
        .microscope = piece.microscopy_type,
        .zoom = piece.microscopy_zoom,
        .list_item = std::make_shared<QListWidgetItem>(QString::fromStdString(piece.filename)),
        .from_piece = true,
    };
}

// Files still waiting for import are dropped along with the mirrors of the old pieces.
// default_candidate and the listeners are not reset here.
void ImportImageWidget::set_state(std::shared_ptr<Cochlea> state_in) {
    state = std::move(state_in);
    // Out of the list before the candidates (and with them the rows) go, so
    // no row handler sees a row without its candidate.
    piece_name_list->blockSignals(true);
    while (piece_name_list->count() > 0) piece_name_list->takeItem(0);
    piece_name_list->blockSignals(false);
    candidate_pieces.clear();
    // The lock succeeds for a non-null argument because assigning to a weak pointer leaves
    // state_in holding the cochlea until this method returns.
    create_candidates_from_cochlea(state.lock());
}

std::optional<QStringList> ImportImageWidget::_choose_image_paths() {
    const QStringList paths = QFileDialog::getOpenFileNames(this, "Open File", QDir::currentPath(),
                                                            "Image Files (*.jpg *.tif *.tiff *.png *.jpeg)");
    // The dialog returns an empty list when cancelled; mapping it to none means a returned list
    // has at least one path.
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

// Closing the box or pressing Escape counts as Cancel and gives false.
bool ImportImageWidget::_confirm(QMessageBox& box) { return box.exec() == QMessageBox::Ok; }

// Blocks until the user dismisses the box, which is why the import emits piecesAdded and
// importFailed before calling it.
void ImportImageWidget::_show_failure(const QString& title, const QString& message) {
    tarnel::plain_message_box(QMessageBox::Warning, title, message, QMessageBox::Ok, this)->exec();
}

namespace {
std::unique_ptr<QMessageBox> confirmation_box(const char* text, const char* informative) {
    auto box = std::make_unique<QMessageBox>();
    box->setText(text);
    box->setInformativeText(informative);
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // With Cancel as the default, a stray Enter does not confirm an action that cannot be undone.
    box->setDefaultButton(QMessageBox::Cancel);
    return box;
}
}  // namespace

std::unique_ptr<QMessageBox> ImportImageWidget::delete_box() {
    return confirmation_box("Are you sure you want to delete?",
                            "You are attempting to delete a piece, image data, and all associated annotations. "
                            "This action cannot be undone.");
}

std::unique_ptr<QMessageBox> ImportImageWidget::clear_box() {
    return confirmation_box("Are you sure you want to clear?",
                            "You are attempting to clear all imports, image data, and all associated annotations. "
                            "This action cannot be undone.");
}

namespace {
// An unset record prints as "None", while a record whose channels are unset still prints its
// braces and three keys.
std::string stains_text(const std::optional<StainLabelDict>& stains) {
    if (!stains) return "None";
    using tarnel::text::of;
    return "{red: " + of(stains->red) + ", green: " + of(stains->green) + ", blue: " + of(stains->blue) + "}";
}
}  // namespace

// The keys are written out by hand in the order of the struct, so a new field has to be added here
// too. IMPORT prints the line before it marks the candidate, so a file being imported shows
// from_piece as false.
std::string candidate_line(const ImportCandidateDict& c) {
    using tarnel::text::of;
    // The row is printed by its text, and a candidate without a row prints "None".
    const std::string row = c.list_item ? c.list_item->text().toStdString() : std::string("None");
    return "filename: " + of(c.filename) + ", px_size: " + (c.px_size ? of(*c.px_size) : std::string("None")) + ", animal: " + of(c.animal) +
           ", piece_order: " + of(c.piece_order) + ", stains: " + stains_text(c.stains) +
           ", microscope: " + of(c.microscope) + ", zoom: " + of(c.zoom) + ", list_item: " + row +
           ", from_piece: " + of(c.from_piece);
}
