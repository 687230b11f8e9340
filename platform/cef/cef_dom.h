/*
 * Exposes a parsed page snapshot through document and node objects. DomSnapshot::fromJson produces
 * one immutable snapshot; a CefDOMDocument wraps it and hands out CefDOMNode objects, which lead
 * on to their relatives and back to a document. All of them share ownership of the snapshot, so a
 * node stays usable after the document object it came from is gone. A CefDOMVisitor receives the
 * document as its entry point.
 */
#pragma once
// Read-only DOM over a snapshot of a frame's document, taken by the page script when the
// event that needs it happens. A visit runs synchronously over the snapshot.

#include "cef_base.h"

#include <QJsonObject>

#include <map>
#include <memory>
#include <vector>

// The values are the DOM standard's nodeType numbers, so GetType can cast a snapshot's number
// directly; keep them as they are.
enum cef_dom_node_type_t {
    DOM_NODE_TYPE_UNSUPPORTED = 0,
    DOM_NODE_TYPE_ELEMENT = 1,
    DOM_NODE_TYPE_ATTRIBUTE = 2,
    DOM_NODE_TYPE_TEXT = 3,
    DOM_NODE_TYPE_CDATA_SECTION = 4,
    DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS = 7,
    DOM_NODE_TYPE_COMMENT = 8,
    DOM_NODE_TYPE_DOCUMENT = 9,
    DOM_NODE_TYPE_DOCUMENT_TYPE = 10,
    DOM_NODE_TYPE_DOCUMENT_FRAGMENT = 11,
};
typedef cef_dom_node_type_t CefDOMNodeType;

class CefDOMDocument;

// The parsed snapshot shared by a document and its nodes.
struct DomSnapshot {
    struct Node {
        int type = 0;
        QString name;
        QString tag;
        QString value;
        // Index into DomSnapshot::nodes, as are the children; -1 means no parent. After fromJson a
        // parent's index is lower than its children's.
        int parent = -1;
        std::vector<int> children;
        std::map<QString, QString> attributes;
        // Separates a node without a rectangle from one whose rectangle is all zeros.
        bool hasBounds = false;
        CefRect bounds;
        bool editable = false;
    };
    std::vector<Node> nodes;
    // This and the next three are indices into nodes, with -1 for none; fromJson sets root to 0
    // whenever there is a node.
    int root = -1;
    int head = -1;
    int body = -1;
    int focused = -1;
    QString title;
    QString url;
    QString selection;

    // Reads the page script's snapshot; a malformed one gives an empty document.
    static std::shared_ptr<const DomSnapshot> fromJson(const QJsonObject &json);
};

class CefDOMNode : public CefBaseRefCounted {
public:
    typedef std::map<CefString, CefString> AttributeMap;

    CefDOMNodeType GetType();
    bool IsText() { return GetType() == DOM_NODE_TYPE_TEXT; }
    bool IsElement() { return GetType() == DOM_NODE_TYPE_ELEMENT; }
    bool IsEditable();
    bool IsFormControlElement();
    CefString GetFormControlElementType();
    bool IsSame(CefRefPtr<CefDOMNode> that);
    CefString GetName();
    CefString GetValue();
    // The snapshot cannot be changed, so the setters report failure and do nothing.
    bool SetValue(const CefString &) { return false; }
    // Empty whatever the node holds, as is GetElementInnerText, so an empty result does not mean
    // an empty element.
    CefString GetAsMarkup() { return CefString(); }
    CefRefPtr<CefDOMDocument> GetDocument();
    CefRefPtr<CefDOMNode> GetParent();
    CefRefPtr<CefDOMNode> GetPreviousSibling();
    CefRefPtr<CefDOMNode> GetNextSibling();
    bool HasChildren();
    CefRefPtr<CefDOMNode> GetFirstChild();
    CefRefPtr<CefDOMNode> GetLastChild();
    CefString GetElementTagName();
    bool HasElementAttributes();
    bool HasElementAttribute(const CefString &attrName);
    CefString GetElementAttribute(const CefString &attrName);
    void GetElementAttributes(AttributeMap &attrMap);
    bool SetElementAttribute(const CefString &, const CefString &) { return false; }
    CefString GetElementInnerText() { return CefString(); }
    CefRect GetElementBounds();

    // Create nodes through this: it returns null for a null snapshot or a bad index, while a node
    // built directly has no snapshot for its methods to read.
    static CefRefPtr<CefDOMNode> make(std::shared_ptr<const DomSnapshot> snap, int index);

private:
    const DomSnapshot::Node *node() const;
    // Shared ownership keeps the Node that node() points to alive for as long as this object
    // exists.
    std::shared_ptr<const DomSnapshot> snap_;
    int index_ = -1;
    IMPLEMENT_REFCOUNTING(CefDOMNode);
};

class CefDOMDocument : public CefBaseRefCounted {
public:
    enum Type { DOM_DOCUMENT_TYPE_UNKNOWN = 0, DOM_DOCUMENT_TYPE_HTML };

    // The snapshot must not be null, since the getters dereference it unchecked.
    explicit CefDOMDocument(std::shared_ptr<const DomSnapshot> snap) : snap_(std::move(snap)) {}
    Type GetType() { return DOM_DOCUMENT_TYPE_HTML; }
    CefRefPtr<CefDOMNode> GetDocument() { return CefDOMNode::make(snap_, snap_->root); }
    CefRefPtr<CefDOMNode> GetBody() { return CefDOMNode::make(snap_, snap_->body); }
    CefRefPtr<CefDOMNode> GetHead() { return CefDOMNode::make(snap_, snap_->head); }
    CefString GetTitle() { return snap_->title; }
    CefRefPtr<CefDOMNode> GetElementById(const CefString &id);
    CefRefPtr<CefDOMNode> GetFocusedNode() { return CefDOMNode::make(snap_, snap_->focused); }
    bool HasSelection() { return !snap_->selection.isEmpty(); }
    // The offsets span the selected text itself, not positions in the document: for a selection of
    // hello they are 0 and 5.
    int GetSelectionStartOffset() { return 0; }
    int GetSelectionEndOffset() { return snap_->selection.size(); }
    // The selected text with HTML special characters escaped; the tags around it in the page are
    // not reproduced.
    CefString GetSelectionAsMarkup() { return snap_->selection.toHtmlEscaped(); }
    CefString GetSelectionAsText() { return snap_->selection; }
    CefString GetBaseURL() { return snap_->url; }
    CefString GetCompleteURL(const CefString &partialURL);

    std::shared_ptr<const DomSnapshot> snapshot() const { return snap_; }

private:
    std::shared_ptr<const DomSnapshot> snap_;
    IMPLEMENT_REFCOUNTING(CefDOMDocument);
};

class CefDOMVisitor : public CefBaseRefCounted {
public:
    // The document holds its own share of the snapshot, so an implementation may keep the
    // reference after returning; it will go on showing the page as it was then.
    virtual void Visit(CefRefPtr<CefDOMDocument> document) = 0;
};
