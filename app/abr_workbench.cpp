/*
 * Builds a page that reads recordings, guesses peaks, notches and a threshold for their
 * experiments, lets the user change these and hands the shown experiment to a store. The GUI
 * thread owns the widgets and _rows, a worker runs a batch through read_batch and
 * read_and_analyse, and a pool of one thread works on the store. Tasks take their input by value
 * and leave results in shared objects, which slots on the GUI thread read after a signal.
 * openStore is queued ahead of any Store, and _refresh_store_state has to follow a change of store
 * stage, count or threshold, because the button and label are derived there.
 */
#include "app/abr_workbench.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStatusBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>
#include <iostream>
#include <variant>

#include "app/abr_workbench_text.h"
#include "app/background_pool.h"
#include "lib/pool_threads.h"
#include "app/user_text.h"
#include "evok/corlev_cutoff.h"
#include "evok/crest_scan.h"
#include "evok/trace_bank_place.h"
#include "evok/trace_reader.h"
#include "evok/vault_process.h"
#include "gui/trace_scope.h"
#include "gui/trace_scope_geometry.h"
#include "lib/task_runner.h"
#include "utils/errors.h"
#include "utils/pool_hand_over.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"
#include "widgets/plain_text.h"

// Lets the batch worker return its outcomes in a QVariant: openRecordings wraps them with
// fromValue and its result slot unwraps the same type. The shared pointer means that copying the
// QVariant does not copy the outcomes.
Q_DECLARE_METATYPE(std::shared_ptr<std::vector<RecordingOutcome>>)

namespace {

constexpr int kEstimate = 0;  // the chooser's first entry; levels follow, then the two flags

// The waveform whose level lies nearest the estimate (the louder on a tie).
std::shared_ptr<ABRWaveform> nearest_level(const ABRExperiment& e, double level) {
    // Stays null when the experiment has no waveforms, so callers test the result. The strict
    // comparison keeps the earlier waveform on a tie: with 90 before 80 and an estimate of 85,
    // both lie 5 away and 90 stays. The louder one therefore wins as long as the waveforms run
    // from loud to quiet.
    std::shared_ptr<ABRWaveform> best;
    for (const auto& w : e.get_waveforms())
        if (!best || std::fabs(w->level - level) < std::fabs(best->level - level)) best = w;
    return best;
}

// A name that says HDF5 whatever the file holds: such a file is never read
// as QMV text, so one without HDF5's signature is "not an HDF5 file".
bool named_hdf5(const std::string& path) {
    // suffix() takes what follows the last dot and the case is dropped, so "day.1.H5" counts as
    // HDF5 by its name.
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    return suffix == "h5" || suffix == "hdf5";
}

void add_note(std::string& note, const std::string& more) {
    // The separator goes in only between notes, so two failed steps read as "a; b" and a single
    // one has no stray mark.
    if (!note.empty()) note += "; ";
    note += more;
}

// Runs one analysis step; a failure leaves its result unset, adds its note
// (the kind goes to the diagnostic output) and gives its reason in words.
template <typename F>
std::optional<std::string> analysis_step(tarnel::abr_text::Step step, const std::string& path, std::string& note,
                                         F&& f) {
    // The step writes its result by assignment inside f, so a throw before the assignment leaves
    // the caller's optional as it was. The return value is empty on success and holds the reason
    // on failure. Exceptions not derived from std::exception pass through to the caller.
    try {
        f();
        return std::nullopt;
    } catch (const std::exception& e) {
        std::cout << "Analysis of " << path << ": " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
        std::string reason = tarnel::abr_text::analysis_reason(step, tarnel::error_kind(e), e.what());
        add_note(note, tarnel::abr_text::step_note(step, reason));
        return reason;
    }
}

// A copy of what the store reads of an experiment, taken when Store is
// clicked: the store's thread never reads what the viewer and the threshold
// chooser go on writing.
std::shared_ptr<ABRExperiment> stored_copy(const ABRExperiment& e) {
    // The copy has to exist before its waveforms, since each one is built with it as its
    // experiment. Only the fields named here are carried over: a field that the store comes to
    // read must be added here too, or it will be stored with its default.
    auto copy = std::make_shared<ABRExperiment>(e.filepath, e.frequency, e.sample_rate);
    copy->_filter_params = e._filter_params;
    copy->all_above_threshold = e.all_above_threshold;
    copy->all_below_threshold = e.all_below_threshold;
    std::vector<std::shared_ptr<ABRWaveform>> waves;
    for (const auto& w : e.get_waveforms()) {
        auto wave = std::make_shared<ABRWaveform>(w->level, w->data, w->get_dt(), copy);
        wave->is_thr = w->is_thr;
        waves.push_back(std::move(wave));
    }
    copy->add_waveforms(std::move(waves));
    return copy;
}

}  // namespace

// The store as its thread holds it: only the tasks of that thread, one at a
// time, reach it.
struct ABRWorkbench::StoreSlot {
    // Null until the opening task has set it, and still null when opening failed, so a later task
    // has to test it before use.
    std::unique_ptr<tarnel::shell::ExperimentStore> store;
};

// What opening the store told the GUI thread.
struct ABRWorkbench::StoreOpened {
    // Written by the task on the store's thread and read by the GUI thread after the task's
    // finished signal. The fields have no lock, so neither side may touch them outside that order.
    tarnel::abr_text::StoreOff off = tarnel::abr_text::StoreOff::no;
    std::string notice;
    std::size_t entries = 0;
    std::string location;
};

// What one Store did.
struct ABRWorkbench::StoreDone {
    bool replaced = false;  // an entry of the key was there before, by any window
    std::size_t entries = 0;
    std::string failure;  // in words; empty: stored
};

RecordingOutcome read_and_analyse(const std::string& path, const HDF5Read& read_hdf5) {
    using tarnel::abr_text::Step;
    RecordingOutcome out;
    out.path = path;
    std::vector<std::shared_ptr<ABRExperiment>> experiments;
    try {
        // The name is tested first, so a file called .h5 goes to the HDF5 reader without a look at
        // its signature. The test stands inside the try, so an exception from it becomes a read
        // failure of this file and the batch goes on.
        const bool hdf5 = named_hdf5(path) || vault_process::has_hdf5_signature(path);
        if (hdf5) out.unit = trace_scope::FrequencyUnit::hertz;  // stored in hertz, kept as stored
        experiments = hdf5 ? read_hdf5(path) : trace_reader::parse_abr_file(path);
    } catch (const std::exception& e) {
        std::cout << "Could not read " << path << ": " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
        out.failure = tarnel::abr_text::read_failure(path, tarnel::error_kind(e), e.what());
        return out;
    }
    // A recording its reader accepts is kept: short or flat traces may
    // defeat the guesses and the estimate, and then markers stay unset.
    for (const auto& e : experiments) {
        RecordingOutcome::Analysed a;
        a.experiment = e;
        analysis_step(Step::peaks, path, a.note, [&] { a.peaks = crest_scan::guess_abr_peaks(*e); });
        // Notches are guessed from the peaks, so without peaks the step is skipped. It then adds
        // no note of its own: the one from the failed peaks step stands for both.
        if (a.peaks)
            analysis_step(Step::notches, path, a.note, [&] { a.notches = crest_scan::guess_abr_notches(*e, *a.peaks); });
        // Declared outside the step so that the case outlives the lambda. It is needed below when
        // the estimate ran but gave no level.
        std::string estimate_case;
        const auto failed = analysis_step(Step::threshold, path, a.note, [&] {
            const corlev_cutoff::ThresholdEstimate estimate = corlev_cutoff::calculate_threshold(*e);
            a.threshold = estimate.threshold;
            estimate_case = estimate.CASE;
        });
        // An estimate that ran and found no level says why, as a failure does.
        if (!a.threshold) {
            // Two ways lead here. If the step threw, its reason is reused and its note is already
            // in a.note; if it ran without finding a level, the reason comes from the case and the
            // note is added now. Adding it in both cases would show a failure twice.
            a.no_estimate = failed ? *failed : tarnel::abr_text::absent_estimate_reason(estimate_case);
            if (!failed) add_note(a.note, tarnel::abr_text::step_note(Step::threshold, a.no_estimate));
        }
        out.experiments.push_back(std::move(a));
    }
    return out;
}

std::vector<RecordingOutcome> read_batch(const std::vector<std::string>& files,
                                         const std::function<RecordingOutcome(const std::string&)>& read_one,
                                         const std::atomic<bool>& cancelled,
                                         const std::function<void(std::size_t)>& done) {
    // Outcomes keep the order of the files, so entry i belongs to files[i]. The flag is looked at
    // before each file: if it is set while the third of ten is being read, that file is still
    // finished, done has been told 1, 2 and 3, and three outcomes come back.
    std::vector<RecordingOutcome> outcomes;
    for (const std::string& file : files) {
        if (cancelled.load()) break;
        outcomes.push_back(read_one(file));
        done(outcomes.size());
    }
    return outcomes;
}

ABRWorkbench::ABRWorkbench(QStatusBar* status_bar, const std::string& store_directory, QWidget* parent,
                           tarnel::shell::OpenStore open_store)
    : QWidget(parent), _reader_program(vault_process::reader_path()), _status_bar(status_bar),
      _store_directory(store_directory), _open_store(std::move(open_store)) {
    // An empty function, which is the default argument, stands for the shell's own way of opening,
    // so openStore can call _open_store without a test.
    if (!_open_store) _open_store = tarnel::shell::open_store_through_plugin;
    // One thread makes the tasks run one after another in the order they were started. The store
    // has no lock on this side, and a Store clicked during opening relies on the opening task
    // being ahead of it; a second thread would break both.
    _store_thread.setMaxThreadCount(1);
    tarnel::make_pool_threads_now(_store_thread);
    // Shared with each task, so the slot stays valid for a task whatever becomes of the page's own
    // pointer.
    _slot = std::make_shared<StoreSlot>();
    _viewer = new ARBViewerWidget();
    _list = new QListWidget();
    _failures = new QListWidget();
    // Notes and reasons are sentences: rows wrap in the narrow side column
    // instead of scrolling sideways, and each row's tool tip holds it whole.
    for (QListWidget* list : {_list, _failures}) {
        list->setWordWrap(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setResizeMode(QListView::Adjust);
    }
    _x_scale = new QDoubleSpinBox();
    _x_scale->setRange(0.1, 10.0);
    _x_scale->setSingleStep(0.1);
    _x_scale->setValue(1.0);
    _y_scale = new QDoubleSpinBox();
    _y_scale->setRange(0.0, 10.0);
    _y_scale->setSingleStep(0.1);
    _y_scale->setValue(1.0);
    _show_frequency = new QCheckBox(tr("Show frequency"));
    _threshold = new QComboBox();
    _open_button = new QPushButton(tr("Open recordings…"));
    _cancel_button = new QPushButton(tr("Cancel"));
    _cancel_button->setToolTip(tr("Stop opening after the recording under way"));
    _cancel_button->setVisible(false);
    auto* guess_button = new QPushButton(tr("Guess peaks"));
    _store_button = new QPushButton(tr("Store"));
    _store_state = new QLabel();
    _progress = new QProgressBar();
    _progress->setVisible(false);
    if (status_bar) status_bar->addPermanentWidget(_progress);

    auto* side = new QVBoxLayout();
    side->addWidget(_open_button);
    side->addWidget(_cancel_button);
    side->addWidget(new QLabel(tr("Experiments")));
    side->addWidget(_list, 3);
    side->addWidget(new QLabel(tr("Failed recordings")));
    side->addWidget(_failures, 1);
    auto* form = new QFormLayout();
    form->addRow(tr("X scale"), _x_scale);
    form->addRow(tr("Y scale"), _y_scale);
    form->addRow(_show_frequency);
    form->addRow(guess_button);
    form->addRow(tr("Threshold"), _threshold);
    form->addRow(_store_button);
    form->addRow(_store_room());
    side->addLayout(form);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(_viewer, 1);

    _refresh_store_state();

    connect(_open_button, &QPushButton::clicked, this, [this] { tarnel::guarded("Open recordings", [this] { chooseAndOpen(); }); });
    connect(_cancel_button, &QPushButton::clicked, this, [this] { cancelBatch(); });
    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) {
        tarnel::guarded("ABRWorkbench::showExperiment", [&] { showExperiment(row); });
    });
    connect(_x_scale, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        _viewer->set_x_scale(v);
        _viewer->update();
    });
    connect(_y_scale, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        _viewer->set_y_scale(v);
        _viewer->update();
    });
    // The viewer's is_blinded is the one flag for hiding the frequency: the list texts and the
    // report of a Store read it as well. The rows hold the frequency in their text, so they have
    // to be rebuilt when it changes.
    connect(_show_frequency, &QCheckBox::toggled, this, [this](bool shown) {
        _viewer->is_blinded = !shown;
        _refresh_list_texts();
        _viewer->update();
    });
    connect(guess_button, &QPushButton::clicked, this, [this] { guessPeaks(); });
    // activated comes from a choice by the user, not from a change made in code. Refilling the
    // chooser for another experiment therefore does not run chooseThreshold, which would clear the
    // threshold that experiment already has.
    connect(_threshold, &QComboBox::activated, this, [this](int index) { chooseThreshold(index); });
    connect(_store_button, &QPushButton::clicked, this, [this] { storeCurrent(); });
}

// Waits for the queued tasks as well as the running one. The wait blocks the GUI thread, so
// closing the page can take as long as the Stores still to be written.
ABRWorkbench::~ABRWorkbench() { _store_thread.waitForDone(); }

QWidget* ABRWorkbench::_store_room() {
    // The notice is told once, by the shell; the label says what the store
    // holds now, and names recordings as they stand. It wraps and never
    // widens the column, and its room is fixed: a longer text scrolls in it
    // rather than moving Store, where a second quick click would land on it.
    constexpr int kLines = 6;
    tarnel::show_as_plain_text(*_store_state);
    _store_state->setWordWrap(true);
    _store_state->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _store_state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* room = new QScrollArea();
    room->setWidget(_store_state);
    room->setWidgetResizable(true);
    room->setFrameShape(QFrame::NoFrame);
    room->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    room->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Room for six lines plus the label's margin above and below: with a line spacing of 16 pixels
    // and no margin that is 96 pixels.
    room->setFixedHeight(kLines * _store_state->fontMetrics().lineSpacing() + 2 * _store_state->margin());
    return room;
}

std::string ABRWorkbench::default_store_directory() { return trace_bank_directory(); }

void ABRWorkbench::showEvent(QShowEvent* event) {
    // Show events come again whenever the page is shown anew, so openStore is called many times
    // and has to be harmless after the first.
    QWidget::showEvent(event);
    tarnel::guarded("ABRWorkbench::openStore", [this] { openStore(); });
}

void ABRWorkbench::openStore() {
    // Only the first call gets past this line, and no code sets the stage back to unopened. A
    // store that could not be opened therefore stays off for the life of the page. The stage
    // changes before the task starts, so a second call during opening does not queue another.
    if (_store_stage != StoreStage::unopened) return;
    _store_stage = StoreStage::opening;
    _refresh_store_state();
    auto opened = std::make_shared<StoreOpened>();
    auto* worker = new Worker([slot = _slot, opened, open = _open_store, directory = _store_directory](const QVariantMap&) {
        using tarnel::abr_text::StoreOff;
        try {
            tarnel::shell::StoreAtStart at_start = open(directory);
            slot->store = std::move(at_start.store);
            opened->notice = std::move(at_start.notice);
            // Having a store outranks the other answers. Without one, a missing tensor library is
            // told apart from a store file that could not be used, so that the label can give the
            // right reason.
            opened->off = slot->store                      ? StoreOff::no
                          : at_start.tensor_library_missing ? StoreOff::tensor_library
                                                            : StoreOff::store_file;
        } catch (const std::exception& e) {
            std::cout << "ABR store: " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
            opened->notice = tarnel::shell::user_message(e).toStdString();
            opened->off = StoreOff::not_opened;
        }
        // Size and location are read here because the GUI thread may not reach the store. It works
        // from these copies afterwards.
        if (slot->store) {
            opened->entries = slot->store->size();
            opened->location = slot->store->location();
        }
        return QVariant();
    });
    // Connected before the task starts, so a quick task cannot finish unheard. With the page as
    // receiver the slot runs on the GUI thread, and Qt drops the connection when the page is
    // destroyed.
    connect(worker->signals_, &WorkerSignals::finished, this,
            [this, opened] { tarnel::guarded("ABR store opened", [&] { _store_opened(*opened); }); });
    tarnel::start_in(_store_thread, worker);
}

void ABRWorkbench::_store_opened(const StoreOpened& opened) {
    _store_stage = opened.off == tarnel::abr_text::StoreOff::no ? StoreStage::open : StoreStage::off;
    _store_off = opened.off;
    // Left unset when the store is off, which keeps "no count known" apart from a store with 0
    // entries.
    if (_store_stage == StoreStage::open) _store_entries = opened.entries;
    _store_location = QString::fromStdString(opened.location);
    _store_notice = QString::fromStdString(opened.notice);
    // State, notice and label are complete before the signals go out, so a listener that asks
    // storeNotice() or storeOpening() gets the new answers.
    _refresh_store_state();
    emit storeOpened();
    if (!_store_notice.isEmpty()) emit storeNoticeGiven(_store_notice);
}

QStringList ABRWorkbench::_choose_recordings() {
    return QFileDialog::getOpenFileNames(this, tr("Open recordings"), QString(),
                                         tr("ABR recordings (*.txt *.h5 *.hdf5);;All files (*)"));
}

void ABRWorkbench::_show_message(const QString& title, const QString& text) {
    tarnel::plain_message_box(QMessageBox::Warning, title, text, QMessageBox::Ok, this)->exec();
}

void ABRWorkbench::chooseAndOpen() {
    if (_busy) return;
    const QStringList paths = _choose_recordings();
    // A cancelled dialog gives an empty list. Returning here keeps it from starting a batch of no
    // files.
    if (!paths.isEmpty()) openRecordings(paths);
}

void ABRWorkbench::openRecordings(const QStringList& paths) {
    if (_busy) return;  // HDF5 is never entered from two threads
    openStore();
    _busy = true;
    _open_button->setEnabled(false);
    _progress->setRange(0, static_cast<int>(paths.size()));
    _progress->setValue(0);
    _progress->setVisible(true);
    // Each batch gets a flag of its own. The worker shares its ownership, so the reset in the
    // finished slot cannot take the flag away while the worker still reads it, and an old cancel
    // does not reach the next batch.
    _cancelled = std::make_shared<std::atomic<bool>>(false);
    _cancel_button->setEnabled(true);
    _cancel_button->setVisible(true);
    if (_status_bar) _status_bar->clearMessage();  // what an earlier batch said

    std::vector<std::string> files;
    for (const QString& p : paths) files.push_back(p.toStdString());
    // Progress goes to the GUI thread as queued calls; the bar may be gone by then.
    const QPointer<QProgressBar> progress = _progress;
    auto* worker = new Worker([files, progress, cancelled = _cancelled, program = _reader_program,
                               limits = _reader_limits](const QVariantMap&) -> QVariant {
        // HDF5 files are read in a process of their own, started at the
        // batch's first one and again after it stopped; what the batch keeps
        // of them is bounded by limits.batch_bytes.
        std::unique_ptr<vault_process::ReaderProcess> reader;
        // The reader is made at the first HDF5 file, so a batch of text files starts no process.
        // It is local to the worker's function and goes away with the batch.
        const HDF5Read read_hdf5 = [&](const std::string& path) {
            if (!reader) reader = std::make_unique<vault_process::ReaderProcess>(program, limits);
            return reader->load(path);
        };
        const auto read_one = [&](const std::string& path) { return read_and_analyse(path, read_hdf5); };
        const auto done = [progress](std::size_t count) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), tarnel::handed_call([progress, count] {
                    if (progress) progress->setValue(static_cast<int>(count));
                }),
                Qt::QueuedConnection);
        };
        return QVariant::fromValue(
            std::make_shared<std::vector<RecordingOutcome>>(read_batch(files, read_one, *cancelled, done)));
    });
    // The number of files is captured because the outcomes alone cannot show a cancel: 3 outcomes
    // for 10 files mean it was cut short. If Cancel is clicked during the last file, everything
    // was read and no message appears.
    connect(worker->signals_, &WorkerSignals::result, this, [this, total = files.size()](const QVariant& value) {
        tarnel::guarded("ABRWorkbench::result", [&] {
            const auto outcomes = value.value<std::shared_ptr<std::vector<RecordingOutcome>>>();
            _take(outcomes);
            if (outcomes && outcomes->size() < total && _status_bar)
                _status_bar->showMessage(
                    tr("Opening cancelled: %1 of %2 recordings were read").arg(outcomes->size()).arg(total));
        });
    });
    connect(worker->signals_, &WorkerSignals::error, this, [this](const WorkerError& failure) {
        _show_message(tr("Open recordings"), failure.message());
    });
    connect(worker->signals_, &WorkerSignals::finished, this, [this] {
        // _busy is cleared and the buttons restored before batchFinished is emitted, so a listener
        // may open the next batch straight from the signal.
        _busy = false;
        _cancelled.reset();
        _cancel_button->setVisible(false);
        _open_button->setEnabled(true);
        _progress->setVisible(false);
        emit batchFinished();
    });
    tarnel::start_in(tarnel::shell::background_pool(), worker);
}

void ABRWorkbench::cancelBatch() {
    // The flag exists only while a batch is under way, so a late call does nothing. The button is
    // disabled after one click, since the file being read still has to end; openRecordings enables
    // it again.
    if (!_cancelled) return;
    _cancelled->store(true);
    _cancel_button->setEnabled(false);
}

void ABRWorkbench::_take(const std::shared_ptr<std::vector<RecordingOutcome>>& outcomes) {
    if (!outcomes) return;
    QStringList failures;
    for (const RecordingOutcome& o : *outcomes) {
        const QString name = QFileInfo(QString::fromStdString(o.path)).fileName();
        if (!o.failure.empty()) {
            const QString text = name + ": " + QString::fromStdString(o.failure);
            auto* item = new QListWidgetItem(text);
            item->setToolTip(tarnel::plain_tool_tip(text));
            _failures->addItem(item);
            failures << text;
            continue;
        }
        for (size_t i = 0; i < o.experiments.size(); ++i) {
            const auto& a = o.experiments[i];
            // The results go into the experiment here, on the GUI thread.
            ABRExperiment& e = *a.experiment;
            // Parts that the analysis left unset are skipped, so the experiment keeps what it had
            // there. An estimate may fall between two levels: 47.3 with waveforms at 50 and 45
            // marks 45, being 2.3 away rather than 2.7.
            tarnel::guarded("store the analysis of " + o.path, [&] {
                if (a.peaks) e.set_peaks(*a.peaks);
                if (a.notches) e.set_notches(*a.notches);
                if (a.threshold)
                    if (auto w = nearest_level(e, *a.threshold)) w->set_as_threshold();
            });
            // Row i of the list and _rows[i] describe the same experiment, so both have to grow
            // together and in the same order. The item starts without text, which
            // _refresh_list_texts fills in after the loop.
            _rows.push_back({a.experiment, a.threshold,
                             tarnel::abr_text::row_label(name.toStdString(), i, o.experiments.size()), a.note, o.unit,
                             a.no_estimate});
            _list->addItem(QString());
        }
    }
    _refresh_list_texts();
    // Selecting a row leads to showExperiment through currentRowChanged. It is done only when
    // nothing is selected, so a later batch leaves the experiment on screen alone.
    if (_list->currentRow() < 0 && _list->count() > 0) _list->setCurrentRow(0);
    if (!failures.isEmpty()) {
        if (_status_bar)
            _status_bar->showMessage(
                tr("Could not open %1 of %2 recordings").arg(failures.size()).arg(outcomes->size()));
        _show_message(tr("Open recordings"), tarnel::shell::open_failures_message(failures, "recording"));
    }
}

void ABRWorkbench::_refresh_list_texts() {
    for (int i = 0; i < _list->count(); ++i) {
        const Row& row = _rows[static_cast<size_t>(i)];
        QString text = QString::fromStdString(row.label);
        if (!_viewer->is_blinded)
            text += "  " + QString::fromStdString(
                               trace_scope::frequency_text(false, row.experiment->get_frequency(), row.unit));
        if (!row.note.empty()) text += QString::fromUtf8(" \u2014 ") + QString::fromStdString(row.note);
        _list->item(i)->setText(text);
        _list->item(i)->setToolTip(tarnel::plain_tool_tip(text));
    }
}

const ABRWorkbench::Row* ABRWorkbench::_current() const {
    const int row = _list->currentRow();
    // The list gives -1 when no row is selected. The pointer returned below leads into _rows,
    // which may move its elements when _take adds more, so it must not be kept across anything
    // that runs the event loop, such as a message box.
    if (row < 0 || row >= static_cast<int>(_rows.size())) return nullptr;
    return &_rows[static_cast<size_t>(row)];
}

void ABRWorkbench::showExperiment(int row) {
    if (row < 0 || row >= static_cast<int>(_rows.size())) return;
    const Row& shown = _rows[static_cast<size_t>(row)];
    _viewer->frequency_unit = shown.unit;
    _viewer->set_experiment(shown.experiment);
    _viewer->set_x_scale(_x_scale->value());
    _viewer->set_y_scale(_y_scale->value());
    _viewer->reset_peak_widgets();
    // The chooser and the store state go by the list's current row, not by the argument. The row
    // passed in has to be the current one, as it is when currentRowChanged calls, or the viewer
    // and the chooser would show different experiments.
    _fill_threshold_chooser();
    _last_store_report.clear();  // it told of another experiment
    _refresh_store_state();
}

void ABRWorkbench::_fill_threshold_chooser() {
    _threshold->clear();
    const Row* row = _current();
    if (!row) return;
    // The order of the entries is a contract with chooseThreshold, which knows a choice by its
    // index alone: the estimate, then a level for each waveform in their order, then the two
    // flags.
    _threshold->addItem(row->estimate
                            ? tr("Estimate: %1 dB").arg(QString::fromStdString(tarnel::text::fixed(*row->estimate, 1)))
                            : tr("Estimate: none"));
    if (!row->no_estimate.empty())
        _threshold->setItemData(kEstimate, QString::fromStdString(row->no_estimate), Qt::ToolTipRole);
    for (const auto& w : row->experiment->get_waveforms())
        _threshold->addItem(QString::fromStdString(tarnel::level_text(w->level)) + " dB");
    _threshold->addItem(tr("All above"));
    _threshold->addItem(tr("No response"));
}

void ABRWorkbench::guessPeaks() {
    const Row* row = _current();
    if (!row) return;
    // Holds the experiment itself instead of the row, because the message box below runs an event
    // loop in which a finished batch can add rows and move the old ones.
    const auto e = row->experiment;
    tarnel::guarded("Guess peaks", [&] {
        std::string note;
        std::optional<ExperimentGuessDict> peaks, notches;
        analysis_step(tarnel::abr_text::Step::peaks, e->get_filepath(), note,
                      [&] { peaks = crest_scan::guess_abr_peaks(*e); });
        if (peaks)
            analysis_step(tarnel::abr_text::Step::notches, e->get_filepath(), note,
                          [&] { notches = crest_scan::guess_abr_notches(*e, *peaks); });
        // Both guesses have to succeed before either is written, so a failure leaves the former
        // markers in place. The note cannot be empty here, since the step that failed has added to
        // it, and so its first letter can be raised.
        if (!peaks || !notches) {
            QString text = QString::fromStdString(note);
            text[0] = text[0].toUpper();
            _show_message(tr("Guess peaks"), text + ".");
            return;
        }
        e->set_peaks(*peaks);
        e->set_notches(*notches);
        _viewer->reset_peak_widgets();
    });
}

void ABRWorkbench::chooseThreshold(int index) {
    const Row* row = _current();
    if (!row || index < 0) return;
    ABRExperiment& e = *row->experiment;
    const int levels = static_cast<int>(e.get_waveforms().size());
    // Everything is cleared before the new choice is made, so a level and a flag from an earlier
    // choice do not stand together. Choosing the estimate when there is none therefore ends with
    // no threshold set.
    e.clear_threshold();
    for (const auto& w : e.get_waveforms()) w->thr_set_manually = false;
    if (index == kEstimate) {
        if (row->estimate)
            if (auto w = nearest_level(e, *row->estimate)) w->set_as_threshold();
    } else if (index <= levels) {
        // Entry 0 is the estimate, so level entries are shifted by one. With 5 waveforms, index 1
        // is the first waveform, 5 the last, 6 means all above and 7 no response.
        auto& w = e.get_waveforms()[static_cast<size_t>(index - 1)];
        w->set_as_threshold();
        w->thr_set_manually = true;
    } else if (index == levels + 1) {
        e.set_all_above_thr();
    } else {
        e.set_all_below_thr();
    }
    _viewer->update();
    _refresh_store_state();
}

void ABRWorkbench::storeCurrent() {
    const Row* row = _current();
    if (!row || _store_stage == StoreStage::off) return;
    // Queues the opening if it has not begun, so that the Store task below runs after it. A store
    // known to be off has already returned above.
    openStore();
    tarnel::abr_text::StoreReport report;
    report.label = row->label;
    // Blinding holds in the status line as in the list.
    if (!_viewer->is_blinded)
        report.frequency = trace_scope::frequency_text(false, row->experiment->get_frequency(), row->unit);
    // Size and threshold in the report are taken from this copy, so the report tells what was
    // handed over even if the user changes the threshold while the Store waits.
    const auto experiment = stored_copy(*row->experiment);
    report.levels = experiment->size();
    report.threshold = experiment->get_threshold();
    auto done = std::make_shared<StoreDone>();
    // The one place the workbench calls the store's add: it reads, merges,
    // writes and reads back under a lock, so it runs on the store's thread,
    // after whatever that thread still has to do.
    auto* worker = new Worker([slot = _slot, experiment, done](const QVariantMap&) {
        try {
            // A Store clicked while the store was still opening can find none here, since the
            // stage was not yet off at the click.
            if (!slot->store) throw tarnel::RuntimeError("the ABR store could not be opened");
            const tarnel::shell::StoreOutcome outcome = slot->store->add(experiment);
            done->replaced = outcome.replaced;
            done->entries = outcome.entries;
            if (!outcome.stored) {
                std::cout << "Store: " << outcome.kind << ": " << outcome.reason << std::endl;
                done->failure = outcome.reason;
                // An empty failure means "stored" to _stored, so a refusal without a reason has to
                // be given words or it would be told as a success.
                if (done->failure.empty()) done->failure = "the store gave no reason";
            }
        } catch (const std::exception& e) {
            std::cout << "Store: " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
            done->failure = tarnel::shell::user_message(e).toStdString();
        }
        return QVariant();
    });
    connect(worker->signals_, &WorkerSignals::finished, this,
            [this, report, done] { tarnel::guarded("Store", [&] { _stored(report, *done); }); });
    // A new run of Stores begins when none is under way, and the flag covers that whole run. With
    // three queued and the second failing, it stays false until the count is back at 0, and
    // storingEnded(false) is emitted once.
    if (_stores_under_way == 0) _every_store_written = true;
    ++_stores_under_way;
    tarnel::start_in(_store_thread, worker);
    _refresh_store_state();
}

void ABRWorkbench::_stored(tarnel::abr_text::StoreReport report, const StoreDone& done) {
    --_stores_under_way;
    report.failure = done.failure;
    report.replaced = done.replaced;
    if (_store_stage == StoreStage::open) _store_entries = done.entries;
    _last_store_report = tarnel::abr_text::store_report(report);
    const QString text = QString::fromStdString(_last_store_report);
    if (_status_bar) _status_bar->showMessage(text);
    _refresh_store_state();
    // Taken before the box: a Store that waited behind this one may end in
    // its loop, and that one is then the last.
    const bool last = _stores_under_way == 0;
    if (!done.failure.empty()) {
        // Both are set before the box opens. If another Store ends in the box's event loop, it is
        // that one which emits storingEnded, and it has to know already that this one failed.
        _every_store_written = false;
        ++_failed_stores;
        _show_message(tr("Store"), text);
    }
    if (last) emit storingEnded(_every_store_written);
}

void ABRWorkbench::_refresh_store_state() {
    tarnel::abr_text::StoreState state;
    state.off = _store_off;
    state.opening = _store_stage == StoreStage::opening;
    state.entries = _store_entries;
    state.storing = _stores_under_way > 0;
    state.last_report = _last_store_report;
    if (const Row* row = _current()) {
        state.shown = true;
        // An empty variant means that no threshold has been chosen; whatever else it holds counts
        // as set.
        state.threshold_set = !std::holds_alternative<std::monostate>(row->experiment->get_threshold());
        state.no_estimate = row->no_estimate;
    }
    const std::string needs = tarnel::abr_text::store_needs(state);
    // _store_off keeps its value of no while the store is still opening, so that stage does not
    // disable the button through the first test. What else is wanted comes as words from
    // store_needs, which also serve as the button's tool tip.
    _store_button->setEnabled(state.off == tarnel::abr_text::StoreOff::no && needs.empty());
    _store_button->setToolTip(QString::fromStdString(needs));
    _store_state->setText(QString::fromStdString(tarnel::abr_text::store_label(state)));
    _store_state->setToolTip(tarnel::plain_tool_tip(_store_location));
}
