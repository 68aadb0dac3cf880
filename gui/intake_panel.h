#pragma once
// The image import panel: image files collected as candidates, put in order
// from base to apex, given their metadata, then made into pieces of the
// cochlea (IMPORT) or written into the pieces that already exist (UPDATE).
// The panel never adds or removes pieces itself: it hands them to the shell
// through its signals.
#include <QMessageBox>
#include <QSize>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/piece.h"
#include "utils/image_array.h"
#include "utils/number.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class Cochlea;
class TPushButton;

using PieceList = std::vector<std::shared_ptr<Piece>>;

// One entry of the panel: an image file waiting to become a piece, or the
// mirror of a piece the cochlea holds ("from_piece"). Unset values stay unset.
struct ImportCandidateDict {
    std::optional<std::string> filename = std::string();  // unset only in a default read from an empty form
    std::optional<tarnel::Number> px_size = 288;  // nanometres per pixel
    std::optional<std::string> animal = "Mouse";
    std::optional<std::int64_t> piece_order;    // 0 at the base
    std::optional<StainLabelDict> stains = StainLabelDict{"Unspecified", "Unspecified", "Unspecified"};
    std::optional<std::string> microscope = "Unspecified";
    std::optional<std::string> zoom = "Unspecified";
    // The candidate's own row of the list. The list only shows it: the row is
    // deleted when the last record holding it goes, never by the list.
    std::shared_ptr<QListWidgetItem> list_item;
    bool from_piece = false;
};

// "key: value" for every key in record order, as IMPORT prints it.
std::string candidate_line(const ImportCandidateDict& candidate);

// An observable flag: emits only when a write changes the value, before the
// new value is stored.
class Listener : public QWidget {
    Q_OBJECT
public:
    explicit Listener(bool value);
    bool value() const { return _value; }
    void setValue(bool value);

signals:
    void valueChanged(bool value);

private:
    bool _value;
};

// A label and a line edit for a whole number side by side.
class LabeledInputWidget : public QWidget {
    Q_OBJECT
public:
    LabeledInputWidget(const QString& label_text, const QSize& size);

    void setDefaultText(const QString& s);
    QString getValue() const;
    void setText(const QString& s);
    void enable();
    void disable();

    QHBoxLayout* layout;
    QLabel* label;
    QLineEdit* input;

public slots:
    // Prints "EDITED!" and emits the number, or nothing when the text is none.
    void userEditedText();

signals:
    void textChanges(int value);
};

// The whole-number pixel-size box, read against a size (the record's own):
// "Not set" below 0, and below that, when the box cannot show that size, a
// place named by it (tarnel::intake::pixel_size_box_name).
class PixelSizeBox : public QSpinBox {
    Q_OBJECT
public:
    PixelSizeBox();
    // Sets the lowest place and the names below 0 for `own`; the value stays.
    void read_against(const std::optional<tarnel::Number>& own);

protected:
    // The places below 0 by their names, typed ones included.
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

private:
    std::optional<tarnel::Number> _own;
};

class ImportImageWidget : public QWidget {
    Q_OBJECT
public:
    using ImageReader = std::function<tarnel::ImageArray(const std::string&)>;

    explicit ImportImageWidget(std::shared_ptr<Cochlea> state);
    ~ImportImageWidget() override;

    void set_tooltips();
    void set_button_heights(int height);
    void create_layouts();
    void slots_and_signals();
    void disable_slots();
    void enable_slots();
    // Makes the base row current, then shows the panel.
    void show();
    void assignOptionalMetadataToAll();
    void cancelImport();
    ImportCandidateDict _get_default_candidate() const;
    static ImportCandidateDict _candidate_from_piece(const Piece& piece);
    // None for a candidate that already has its piece. The id avoids the
    // cochlea's ids and those of `made_earlier`.
    std::shared_ptr<Piece> _piece_from_candidate(ImportCandidateDict& candidate, const PieceList& made_earlier = {});
    void _populate_fields_from_candidate(const ImportCandidateDict& candidate);
    ImportCandidateDict _candidate_from_fields() const;
    void refresh_list();
    void update_piece_order();
    void decrease_piece_order();
    void increase_piece_order();
    static std::vector<ImportCandidateDict>& _swap(std::vector<ImportCandidateDict>& array, std::size_t old,
                                                   std::size_t new_);
    void update_pieces_from_candidates();
    void create_candidate();
    void delete_candidate();
    void clear_all();
    void update_state_from_candidates();
    void create_candidates_from_cochlea(const std::shared_ptr<Cochlea>& cochlea);
    void set_state(std::shared_ptr<Cochlea> state);

    // The one way from an image file to a new piece of `parent` (not added to
    // it): the id comes from the path, moved past ids that the parent's
    // children or `made_earlier` hold; the outline row shows the file name.
    // It is read_piece followed by adopt_piece.
    static std::shared_ptr<Piece> piece_from_file(const std::string& path, const ImageReader& read,
                                                  const std::shared_ptr<Cochlea>& parent,
                                                  const PieceList& made_earlier = {});
    // Its reading and building, which may run on a worker: the piece has the
    // path's own id and no parent yet, and nothing else is touched.
    static std::shared_ptr<Piece> read_piece(const std::string& path, const ImageReader& read);
    // Its adoption on the GUI thread, where the ids in use are known: the
    // piece of read_piece becomes a piece of `parent`, its id moved past the
    // ids that the parent's children or `made_earlier` hold.
    static void adopt_piece(Piece& piece, const std::shared_ptr<Cochlea>& parent,
                            const PieceList& made_earlier = {});

    // The confirmation boxes, unshown: Ok and Cancel, Cancel the default.
    static std::unique_ptr<QMessageBox> delete_box();
    static std::unique_ptr<QMessageBox> clear_box();

    std::vector<ImportCandidateDict> candidate_pieces;
    ImportCandidateDict default_candidate;
    Listener* was_changed;
    Listener* new_candidate_added;
    std::weak_ptr<Cochlea> state;  // held weakly, as every panel holds what it shows
    QLabel* pieces_label;
    QListWidget* piece_name_list;
    TPushButton* add_piece_button;
    TPushButton* remove_piece_button;
    TPushButton* remove_all_button;
    TPushButton* import_button;
    TPushButton* cancel_button;
    TPushButton* update_button;
    PixelSizeBox* px_size_input;
    QSpinBox* piece_ordering_input;
    QComboBox* animal_selector;
    QLineEdit* red_channel_label;
    QLineEdit* green_channel_label;
    QLineEdit* blue_channel_label;
    QComboBox* microscopy_selector;
    QLineEdit* zoom_selector;
    TPushButton* apply_metadata_to_all_button;

    // Reads the image of each new piece; tests put scripted readers here.
    ImageReader _imread;
    // Runs `work` (reading and building pieces; it throws nothing and touches
    // nothing the GUI thread uses), then `adopt` on the GUI thread. At
    // construction it runs both at once; the shell gives it a Worker.
    using Background = std::function<void(std::function<void()> work, std::function<void()> adopt)>;
    Background _in_background;
    // Whether IMPORT is reading (the panel is disabled meanwhile).
    bool importing() const { return _importing; }

public slots:
    void enableUpdateButton(bool enabled);
    void enableImportButton(bool enabled);
    // Drops the first candidate of a piece deleted outside the panel.
    void removedElsewhere(const std::shared_ptr<Piece>& piece);
    void onItemChange(int selected);
    void onFieldChange();

signals:
    void updatedState();
    void pieceRemoved(const std::shared_ptr<Piece>& piece);
    void piecesAdded(const PieceList& pieces);
    // IMPORT is about to read the index-th (from 1) of count new image files.
    void readingFile(int index, int count, const QString& name);
    // IMPORT stopped at the file `name` (its last path component), which did
    // not become a piece; it and the later files stay candidates.
    void importFailed(const QString& name);

protected:
    // The ADD dialog's chosen paths; none when it was cancelled.
    virtual std::optional<QStringList> _choose_image_paths();
    // Runs a confirmation box; true only for Ok.
    virtual bool _confirm(QMessageBox& box);
    // Tells the user that something failed.
    virtual void _show_failure(const QString& title, const QString& message);

private:
    // Takes the candidate's row out of the list (the row itself lives on).
    void _take_row(const ImportCandidateDict& candidate);
    void _set_order_maximum();
    bool _importing = false;
    void _write_metadata(Piece& piece, const ImportCandidateDict& candidate) const;
};
