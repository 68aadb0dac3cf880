#pragma once
// The shell's detector runs: RUN ANALYSIS over the active piece's evaluation
// tiles (or the whole image), SNAPSHOT over the visible window, and the live
// square. One run at a time, on a worker thread of its own; what a run reads
// (the piece's image, never written, and the loaded model) is left alone by
// the GUI thread meanwhile. The chosen model is loaded on first use and kept.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/tensor_entry.h"
#include "platform/detector.h"
#include "utils/number.h"

class Cell;
class Cochlea;
class Piece;

class DetectorActions : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::shared_ptr<Cochlea>()> cochlea;
        std::function<std::shared_ptr<Piece>()> active_piece;
        // Channels left out of the detector's input (true: not used).
        std::function<tarnel::detector::ChannelMask()> leave_out = [] { return tarnel::detector::ChannelMask{}; };
        // The visible part of the image, [x0, y0, x1, y1] in image pixels.
        std::function<std::vector<double>()> visible_window;
        // Marks the window a snapshot covers, [x, y, w, h].
        std::function<void(const std::vector<double>&)> mark_window = [](const std::vector<double>&) {};
        // The detector's steps, asked for on the run's thread as a run
        // starts (the shell's come from its tensor plugin, loaded then); a
        // failure to give them fails the run with its message.
        std::function<tarnel::shell::DetectorEntry()> detector_entry;
    };

    DetectorActions(QObject* parent, Hooks hooks);
    ~DetectorActions() override;

    // The model file to run from now on (loaded when first needed).
    void chooseModel(const QString& path);
    // A deleted model never runs again.
    void forgetModel();
    std::optional<QString> chosenModel() const { return _chosen; }
    bool running() const { return _running; }
    // Tells a run to stop between tiles and waits for it.
    void stopAndWait();

    // Cells of a run's proposals for `piece`: ids after the largest id of its
    // candidates, type from the label, the score, not ground truth, the
    // piece's adjustments recorded.
    static std::vector<std::shared_ptr<Cell>> make_cells(const std::shared_ptr<Piece>& piece,
                                                         const std::vector<tarnel::detector::Proposal>& found);
    // A full run's or a snapshot's proposals join `piece` in one add_children,
    // with frequencies when the cochlea allows; the panels follow cellsAdded.
    // `dropped`: the model's proposals left out (outside the image, no area).
    void addProposals(const std::shared_ptr<Piece>& piece, const std::vector<tarnel::detector::Proposal>& found,
                      std::size_t dropped = 0);
    // The status line after a run: the cells it gave and the proposals dropped.
    static QString proposals_message(std::size_t cells, std::size_t dropped);
    // What a run of a loaded model that failed shows: the model file and the
    // error (its output unusable, or the message of its program's error).
    static QString run_failure_message(const QString& model_path, const QString& error);

public slots:
    void runFullAnalysis();
    void runSnapshot();
    // The detector on the live square of the active piece (already in live mode).
    void runLive(const std::vector<double>& square);

signals:
    void reported(const QString& message);   // a status line
    void failed(const QString& message);     // shown as a warning, after "The detector run failed." was reported
    void progress(int done, int total);      // of the running run
    void finishedRun();                      // a run ended, however
    // Cells were added to the piece (accepted ones are its children now).
    void cellsAdded(const std::shared_ptr<Piece>& piece, int count);
    // New live children were set on the piece.
    void liveUpdated(const std::shared_ptr<Piece>& piece);

private:
    enum class Kind { Full, Snapshot, Live };
    struct Request {
        Kind kind;
        std::shared_ptr<Piece> piece;
        std::vector<SquareTile> squares;
    };
    struct Outcome;

    void _start(Request request);
    void _finish(const Request& request, const std::shared_ptr<Outcome>& outcome);
    bool _piece_is_held(const std::shared_ptr<Piece>& piece) const;

    Hooks _hooks;
    QThreadPool _pool;  // one thread: one run at a time
    std::optional<QString> _chosen;
    std::shared_ptr<const tarnel::detector::Model> _model;  // loaded, for its path
    bool _running = false;
    std::optional<std::vector<double>> _pending_live;  // only the newest square waits
    std::atomic<bool> _stop{false};
};
