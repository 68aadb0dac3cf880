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
#include <QStatusBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>

#include "evok/corlev_cutoff.h"
#include "evok/crest_scan.h"
#include "evok/trace_bank.h"
#include "evok/trace_reader.h"
#include "evok/vault_reader.h"
#include "gui/trace_scope.h"
#include "gui/trace_scope_geometry.h"
#include "lib/task_runner.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"

Q_DECLARE_METATYPE(std::shared_ptr<std::vector<RecordingOutcome>>)

namespace {

constexpr int kEstimate = 0;  // the chooser's first entry; levels follow, then the two flags

// The waveform whose level lies nearest the estimate (the louder on a tie).
std::shared_ptr<ABRWaveform> nearest_level(const ABRExperiment& e, double level) {
    std::shared_ptr<ABRWaveform> best;
    for (const auto& w : e.get_waveforms())
        if (!best || std::fabs(w->level - level) < std::fabs(best->level - level)) best = w;
    return best;
}

}  // namespace

RecordingOutcome read_and_analyse(const std::string& path) {
    RecordingOutcome out;
    out.path = path;
    try {
        const auto experiments =
            vault_reader::is_hdf5(path) ? vault_reader::load(path) : trace_reader::parse_abr_file(path);
        for (const auto& e : experiments) {
            RecordingOutcome::Analysed a;
            a.experiment = e;
            a.peaks = crest_scan::guess_abr_peaks(*e);
            a.notches = crest_scan::guess_abr_notches(*e, a.peaks);
            a.threshold = corlev_cutoff::calculate_threshold(*e).threshold;
            out.experiments.push_back(std::move(a));
        }
    } catch (const std::exception& e) {
        // Nothing half-built reaches the list.
        out.experiments.clear();
        out.failure = std::string(tarnel::error_kind(e)) + ": " + e.what();
    }
    return out;
}

ABRWorkbench::ABRWorkbench(QStatusBar* status_bar, const std::string& store_directory, QWidget* parent)
    : QWidget(parent) {
    _viewer = new ARBViewerWidget();
    _list = new QListWidget();
    _failures = new QListWidget();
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
    auto* guess_button = new QPushButton(tr("Guess peaks"));
    _store_button = new QPushButton(tr("Store"));
    _store_state = new QLabel();
    _progress = new QProgressBar();
    _progress->setVisible(false);
    if (status_bar) status_bar->addPermanentWidget(_progress);

    auto* side = new QVBoxLayout();
    side->addWidget(_open_button);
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
    form->addRow(_store_state);
    side->addLayout(form);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(_viewer, 1);

    OpenedStore opened = open_store_at_start(store_directory);
    _store = std::move(opened.store);
    _store_notice = QString::fromStdString(opened.notice);
    _store_button->setEnabled(_store != nullptr);
    _store_state->setWordWrap(true);
    _store_state->setText(_store_notice);

    connect(_open_button, &QPushButton::clicked, this, [this] { tarnel::guarded("Open recordings", [this] { chooseAndOpen(); }); });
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
    connect(_show_frequency, &QCheckBox::toggled, this, [this](bool shown) {
        _viewer->is_blinded = !shown;
        _refresh_list_texts();
        _viewer->update();
    });
    connect(guess_button, &QPushButton::clicked, this, [this] { guessPeaks(); });
    connect(_threshold, &QComboBox::activated, this, [this](int index) { chooseThreshold(index); });
    connect(_store_button, &QPushButton::clicked, this, [this] { storeCurrent(); });
}

ABRWorkbench::~ABRWorkbench() = default;

std::string ABRWorkbench::default_store_directory() { return ABRStore::default_directory(); }

QStringList ABRWorkbench::_choose_recordings() {
    return QFileDialog::getOpenFileNames(this, tr("Open recordings"), QString(),
                                         tr("ABR recordings (*.txt *.h5 *.hdf5);;All files (*)"));
}

void ABRWorkbench::_show_message(const QString& title, const QString& text) {
    QMessageBox::warning(this, title, text);
}

void ABRWorkbench::chooseAndOpen() {
    if (_busy) return;
    const QStringList paths = _choose_recordings();
    if (!paths.isEmpty()) openRecordings(paths);
}

void ABRWorkbench::openRecordings(const QStringList& paths) {
    if (_busy) return;  // HDF5 is never entered from two threads
    _busy = true;
    _open_button->setEnabled(false);
    _progress->setRange(0, static_cast<int>(paths.size()));
    _progress->setValue(0);
    _progress->setVisible(true);

    std::vector<std::string> files;
    for (const QString& p : paths) files.push_back(p.toStdString());
    // Progress goes to the GUI thread as queued calls; the bar may be gone by then.
    const QPointer<QProgressBar> progress = _progress;
    auto* worker = new Worker([files, progress](const QVariantMap&) -> QVariant {
        auto outcomes = std::make_shared<std::vector<RecordingOutcome>>();
        const int total = static_cast<int>(files.size());
        for (int i = 0; i < total; ++i) {
            outcomes->push_back(read_and_analyse(files[static_cast<size_t>(i)]));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [progress, i] {
                    if (progress) progress->setValue(i + 1);
                },
                Qt::QueuedConnection);
        }
        return QVariant::fromValue(outcomes);
    });
    connect(worker->signals_, &WorkerSignals::result, this, [this](const QVariant& value) {
        tarnel::guarded("ABRWorkbench::result", [&] {
            _take(value.value<std::shared_ptr<std::vector<RecordingOutcome>>>());
        });
    });
    connect(worker->signals_, &WorkerSignals::error, this, [this](const WorkerError& failure) {
        _show_message(tr("Open recordings"), failure.message);
    });
    connect(worker->signals_, &WorkerSignals::finished, this, [this] {
        _busy = false;
        _open_button->setEnabled(true);
        _progress->setVisible(false);
        emit batchFinished();
    });
    QThreadPool::globalInstance()->start(worker);
}

void ABRWorkbench::_take(const std::shared_ptr<std::vector<RecordingOutcome>>& outcomes) {
    if (!outcomes) return;
    for (const RecordingOutcome& o : *outcomes) {
        const QString name = QFileInfo(QString::fromStdString(o.path)).fileName();
        if (!o.failure.empty()) {
            _failures->addItem(name + ": " + QString::fromStdString(o.failure));
            continue;
        }
        for (const auto& a : o.experiments) {
            // The results go into the experiment here, on the GUI thread.
            ABRExperiment& e = *a.experiment;
            tarnel::guarded("store the analysis of " + o.path, [&] {
                e.set_peaks(a.peaks);
                e.set_notches(a.notches);
                if (a.threshold)
                    if (auto w = nearest_level(e, *a.threshold)) w->set_as_threshold();
            });
            _experiments.push_back(a.experiment);
            _estimates[a.experiment.get()] = a.threshold;
            _list->addItem(QString());
        }
    }
    _refresh_list_texts();
    if (_list->currentRow() < 0 && _list->count() > 0) _list->setCurrentRow(0);
}

void ABRWorkbench::_refresh_list_texts() {
    for (int i = 0; i < _list->count(); ++i) {
        const ABRExperiment& e = *_experiments[static_cast<size_t>(i)];
        QString text = QFileInfo(QString::fromStdString(e.get_filepath())).fileName();
        if (!_viewer->is_blinded)
            text += "  " + QString::fromStdString(trace_scope::frequency_text(false, e.get_frequency()));
        _list->item(i)->setText(text);
    }
}

std::shared_ptr<ABRExperiment> ABRWorkbench::_current() const {
    const int row = _list->currentRow();
    if (row < 0 || row >= static_cast<int>(_experiments.size())) return nullptr;
    return _experiments[static_cast<size_t>(row)];
}

void ABRWorkbench::showExperiment(int row) {
    if (row < 0 || row >= static_cast<int>(_experiments.size())) return;
    _viewer->set_experiment(_experiments[static_cast<size_t>(row)]);
    _viewer->set_x_scale(_x_scale->value());
    _viewer->set_y_scale(_y_scale->value());
    _viewer->reset_peak_widgets();
    _fill_threshold_chooser();
}

void ABRWorkbench::_fill_threshold_chooser() {
    _threshold->clear();
    const auto e = _current();
    if (!e) return;
    const auto estimate = _estimates[e.get()];
    _threshold->addItem(estimate ? tr("Estimate: %1 dB").arg(QString::fromStdString(tarnel::text::fixed(*estimate, 1)))
                                 : tr("Estimate: none"));
    for (const auto& w : e->get_waveforms())
        _threshold->addItem(QString::fromStdString(tarnel::level_text(w->level)) + " dB");
    _threshold->addItem(tr("All above"));
    _threshold->addItem(tr("No response"));
}

void ABRWorkbench::guessPeaks() {
    const auto e = _current();
    if (!e) return;
    tarnel::guarded("Guess peaks", [&] {
        try {
            const ExperimentGuessDict peaks = crest_scan::guess_abr_peaks(*e);
            const ExperimentGuessDict notches = crest_scan::guess_abr_notches(*e, peaks);
            e->set_peaks(peaks);
            e->set_notches(notches);
        } catch (const std::exception& error) {
            _show_message(tr("Guess peaks"), QString::fromStdString(error.what()));
            return;
        }
        _viewer->reset_peak_widgets();
    });
}

void ABRWorkbench::chooseThreshold(int index) {
    const auto e = _current();
    if (!e || index < 0) return;
    const int levels = static_cast<int>(e->get_waveforms().size());
    e->clear_threshold();
    for (const auto& w : e->get_waveforms()) w->thr_set_manually = false;
    if (index == kEstimate) {
        const auto estimate = _estimates[e.get()];
        if (estimate)
            if (auto w = nearest_level(*e, *estimate)) w->set_as_threshold();
    } else if (index <= levels) {
        auto& w = e->get_waveforms()[static_cast<size_t>(index - 1)];
        w->set_as_threshold();
        w->thr_set_manually = true;
    } else if (index == levels + 1) {
        e->set_all_above_thr();
    } else {
        e->set_all_below_thr();
    }
    _viewer->update();
}

void ABRWorkbench::storeCurrent() {
    const auto e = _current();
    if (!e || !_store) return;
    try {
        _store->add_experiment(e);
    } catch (const std::exception& error) {
        _show_message(tr("Store"), QString::fromStdString(error.what()));
    }
}
