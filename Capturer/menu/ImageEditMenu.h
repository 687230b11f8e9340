#pragma once
// The floating annotation tool bar beside a captured region or a pinned image: eight drawing
// tools, each with its sub-menu, undo and redo, pin, save, close and complete. It draws nothing:
// it tells its owner which tool is chosen and which action was clicked, and answers for the
// pen, fill and font of each tool. Owned by its Qt parent; GUI thread only.

#include "EditMenu.h"
#include "Graph.h"

#include <QFont>
#include <QMap>

class ButtonGroup;
class IconButton;

class ImageEditMenu : public EditMenu {
    Q_OBJECT

public:
    explicit ImageEditMenu(QWidget *parent = nullptr);

    QPen pen(Graph graph) const;
    void setPen(Graph graph, QPen pen);
    void setStyle(Graph graph, QPen pen, bool fill);
    bool fill(Graph graph) const;
    QFont font(Graph graph) const;
    // Unchecks the chosen tool; its sub-menu hides and paint(NONE) follows.
    void reset();

    EditMenu *subMenu(Graph graph) const { return menus.value(graph); }
    IconButton *toolButton(Graph graph) const { return buttons.value(graph); }
    IconButton *undoButton() const { return undo_; }
    IconButton *redoButton() const { return redo_; }

    // Set by the owner as it places the bar: true when the bar stands above the region, so the
    // sub-menus open above it.
    bool subMenusAbove = false;

signals:
    void save();
    void fix();
    void ok();
    void exit();
    void paint(Graph graph);
    void undo();
    void redo();
    void changed(Graph graph);

public slots:
    void disableUndo(bool val);
    void disableRedo(bool val);
    void paintGraph(Graph graph);

private:
    IconButton *undo_;
    IconButton *redo_;
    QMap<Graph, EditMenu *> menus;
    ButtonGroup *group;
    QMap<Graph, IconButton *> buttons;
};
