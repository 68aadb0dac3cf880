#pragma once
// The annotation workbench's docks and tool bars: the right-hand docks share
// one tabbed column (so that every panel fits a window of 1280 × 800), and
// while another workbench shows they are hidden and then come back as they
// were, a dock the user had closed staying closed.
#include <QAction>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QMainWindow;
class QStackedWidget;
class QWidget;

// Tabs the docks of the right-hand area onto the first one made, which stays in front.
void tabify_right_docks(QMainWindow* window);

class WorkbenchChrome : public QObject {
    Q_OBJECT
public:
    // Follows `pages`; `annotation` is the page the docks and tool bars belong to.
    WorkbenchChrome(QMainWindow* window, QStackedWidget* pages, QWidget* annotation);

    // Another page shown: on leaving the annotation page its docks and tool
    // bars are kept as they stand and hidden, and their toggles (the View
    // menu's, the window's context menu's) disabled; back on it, they are put back as kept. A move between two
    // other pages changes nothing.
    void follow(QWidget* shown);
    // A widget outside the docks that belongs to the annotation workbench
    // (the footer in the status bar) hides and comes back with them.
    void keep_with_annotation(QWidget* widget);
    // A command of the annotation workbench (menu entry, tool-bar button,
    // shortcut) is off while another page shows, and then as it was before.
    void keep_with_annotation(const QList<QAction*>& actions);
    bool away() const { return _kept.has_value(); }

signals:
    // The docks and tool bars are about to hide for another page.
    void annotationChromeHidden();
    // The docks and tool bars are back as they were kept.
    void annotationChromeBack();

private:
    void _enable_toggles(bool enabled);

    QMainWindow* _window;
    QWidget* _annotation;
    std::optional<QByteArray> _kept;  // the window's dock and tool-bar state on leaving
    std::vector<std::pair<QPointer<QWidget>, bool>> _others;  // with whether each was hidden on leaving
    std::vector<std::pair<QPointer<QAction>, bool>> _commands;  // with whether each was enabled on leaving
};
