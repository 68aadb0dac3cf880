#pragma once
// The ABR workbench page: a day's recordings opened in one batch on a worker,
// a list of the analysed experiments, the viewer with its scales, and the
// choices of peaks and threshold before an experiment goes to the store.
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/abr_workbench_text.h"
#include "app/tensor_entry.h"
#include "evok/vault_process.h"
#include "gui/trace_scope_geometry.h"
#include "state/abr_experiment.h"

class ARBViewerWidget;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QStatusBar;

// What the batch made of one file: its experiments with what their analysis
// gave, or why it could not be read, in words.
struct RecordingOutcome {
    std::string path;
    std::string failure;  // empty: read
    trace_scope::FrequencyUnit unit = trace_scope::FrequencyUnit::kilohertz;
    struct Analysed {
        std::shared_ptr<ABRExperiment> experiment;
        std::optional<ExperimentGuessDict> peaks, notches;  // none: the step failed
        std::optional<double> threshold;
        std::string no_estimate;  // why no threshold was estimated, if none was
        std::string note;  // the steps that gave nothing, in words
    };
    std::vector<Analysed> experiments;
};

// Reads the experiments of an HDF5 recording.
using HDF5Read = std::function<std::vector<std::shared_ptr<ABRExperiment>>(const std::string&)>;

// Reads one recording (HDF5 by its signature or a name ending in .h5 or
// .hdf5, through read_hdf5; else QMV text) and analyses every experiment.
// A recording that is read is kept whatever its analysis gives; a failure
// goes to the diagnostic output with its kind and into the outcome in words.
RecordingOutcome read_and_analyse(const std::string& path, const HDF5Read& read_hdf5);

// Reads the files in order through read_one, telling done the count after
// each, until cancelled is set: the file under way is finished and no other
// is begun.
std::vector<RecordingOutcome> read_batch(const std::vector<std::string>& files,
                                         const std::function<RecordingOutcome(const std::string&)>& read_one,
                                         const std::atomic<bool>& cancelled,
                                         const std::function<void(std::size_t)>& done);

class ABRWorkbench : public QWidget {
    Q_OBJECT
public:
    // The store lives in store_directory. It is opened when the page is
    // first shown or used (opening recordings, Store), through `open_store`
    // (by default the shell's tensor plugin, open_store_through_plugin): the
    // store needs the tensor library, which may still be loading. Opening
    // and every Store run in turn on a thread of the store's own, so the
    // page shows at once and the window stays live; the label under Store
    // says "Opening the ABR store…" and "Storing…" meanwhile. A store file
    // that cannot be read is moved aside and the workbench goes on with an
    // empty store (or, when it cannot be moved or the tensor library cannot
    // be loaded, with "Store" off); storeNotice says so.
    ABRWorkbench(QStatusBar* status_bar, const std::string& store_directory, QWidget* parent = nullptr,
                 tarnel::shell::OpenStore open_store = nullptr);
    // Waits for the store's thread: a Store under way is written, not lost.
    ~ABRWorkbench() override;

    // The per-user directory of the store.
    static std::string default_store_directory();

    ARBViewerWidget* viewer() const { return _viewer; }
    QListWidget* experimentList() const { return _list; }
    QListWidget* failureList() const { return _failures; }
    QPushButton* storeButton() const { return _store_button; }
    QLabel* storeState() const { return _store_state; }
    // Begins opening the store, once; a notice is told through storeNoticeGiven.
    void openStore();
    // Whether the store is being opened.
    bool storeOpening() const { return _store_stage == StoreStage::opening; }
    // What the user must be told once about the store found when it was
    // opened; empty when it loaded (or is not open yet).
    const QString& storeNotice() const { return _store_notice; }
    // Whether a Store is under way or waits behind another (or behind opening).
    bool storing() const { return _stores_under_way > 0; }
    // How many Stores have failed since the workbench was made; counted
    // before the failure is told.
    int failedStores() const { return _failed_stores; }
    QComboBox* thresholdChooser() const { return _threshold; }
    bool busy() const { return _busy; }

    // Reads and analyses the files on a worker; one batch at a time.
    void openRecordings(const QStringList& paths);
    void chooseAndOpen();
    // Stops the batch under way after the file it is reading; what it read is kept.
    void cancelBatch();
    QPushButton* cancelButton() const { return _cancel_button; }
    void showExperiment(int row);
    void guessPeaks();
    void chooseThreshold(int index);
    // Stores the shown experiment as it is now, on the store's thread, after
    // any Store still under way.
    void storeCurrent();

signals:
    void batchFinished();
    // The store was opened with something the user must be told.
    void storeNoticeGiven(const QString& notice);
    // The store's thread opened the store (or found it could not).
    void storeOpened();
    // The last Store under way ended, however; every_one_written: none of
    // the Stores since storing began failed.
    void storingEnded(bool every_one_written);

protected:
    void showEvent(QShowEvent* event) override;
    virtual QStringList _choose_recordings();
    virtual void _show_message(const QString& title, const QString& text);
    // The HDF5 reader program that a batch starts, and its limits (tests put
    // others here).
    std::string _reader_program;
    vault_process::Limits _reader_limits;

private:
    // One row of the experiment list.
    struct Row {
        std::shared_ptr<ABRExperiment> experiment;
        std::optional<double> estimate;
        std::string label;  // the file name, numbered when a file gave several
        std::string note;   // analysis steps that gave nothing
        trace_scope::FrequencyUnit unit = trace_scope::FrequencyUnit::kilohertz;
        std::string no_estimate;  // why there is no estimate, if there is none
    };

    enum class StoreStage { unopened, opening, open, off };
    struct StoreSlot;
    struct StoreOpened;
    struct StoreDone;

    void _take(const std::shared_ptr<std::vector<RecordingOutcome>>& outcomes);
    void _refresh_list_texts();
    void _fill_threshold_chooser();
    void _store_opened(const StoreOpened& opened);
    void _stored(tarnel::abr_text::StoreReport report, const StoreDone& done);
    // Store and the label under it: what Store still needs, what it is
    // doing, what the store holds.
    void _refresh_store_state();
    // The label under Store in a room of its own.
    QWidget* _store_room();
    const Row* _current() const;

    ARBViewerWidget* _viewer = nullptr;
    QListWidget* _list = nullptr;
    QListWidget* _failures = nullptr;
    QDoubleSpinBox* _x_scale = nullptr;
    QDoubleSpinBox* _y_scale = nullptr;
    QCheckBox* _show_frequency = nullptr;
    QComboBox* _threshold = nullptr;
    QPushButton* _open_button = nullptr;
    QPushButton* _cancel_button = nullptr;
    QPushButton* _store_button = nullptr;
    QLabel* _store_state = nullptr;
    QProgressBar* _progress = nullptr;
    QStatusBar* _status_bar = nullptr;
    std::string _store_directory;
    tarnel::shell::OpenStore _open_store;
    // The store itself is reached only by the tasks of its thread, one at a
    // time and in order; the GUI thread keeps what they told it.
    QThreadPool _store_thread;
    std::shared_ptr<StoreSlot> _slot;
    StoreStage _store_stage = StoreStage::unopened;
    tarnel::abr_text::StoreOff _store_off = tarnel::abr_text::StoreOff::no;
    std::optional<std::size_t> _store_entries;
    QString _store_location;
    int _stores_under_way = 0;
    bool _every_store_written = true;  // of the Stores since storing began
    int _failed_stores = 0;
    std::string _last_store_report;  // shown under Store until another experiment is shown
    QString _store_notice;
    bool _busy = false;
    std::shared_ptr<std::atomic<bool>> _cancelled;  // the batch under way's
    std::vector<Row> _rows;
};
