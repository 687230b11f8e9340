/*
 * Builds a DomSnapshot from JSON and answers DOM queries from it. fromJson reads the flat node
 * array, then links children to parents by index and checks the special indices. Each CefDOMNode
 * is just a shared snapshot plus an index, so moving to a parent, sibling or child means calling
 * make with another index. make turns an index outside the array into null, which is how a walk
 * ends.
 */
#include "cef_dom.h"

#include <QJsonArray>
#include <QUrl>

std::shared_ptr<const DomSnapshot> DomSnapshot::fromJson(const QJsonObject &json)
{
    auto s = std::make_shared<DomSnapshot>();
    const QJsonArray nodes = json.value(QLatin1String("n")).toArray();
    s->nodes.reserve(size_t(nodes.size()));
    // Each node: [type, name, parent, tag, attributes|0, [x,y,w,h]|0, editable, value]
    for (const QJsonValue &nv : nodes) {
        const QJsonArray a = nv.toArray();
        Node n;
        n.type = a.at(0).toInt();
        n.name = a.at(1).toString();
        // A missing or non-numeric parent must become -1, because 0 is a valid index, that of the
        // root.
        n.parent = a.at(2).toInt(-1);
        n.tag = a.at(3).toString();
        const QJsonObject attrs = a.at(4).toObject();
        for (auto it = attrs.begin(); it != attrs.end(); ++it)
            n.attributes[it.key()] = it.value().toString();
        // A 0 in place of the rectangle converts to an empty array, so hasBounds stays false and
        // the bounds stay zero.
        const QJsonArray b = a.at(5).toArray();
        if (b.size() == 4) {
            n.hasBounds = true;
            n.bounds = CefRect(b.at(0).toInt(), b.at(1).toInt(), b.at(2).toInt(), b.at(3).toInt());
        }
        n.editable = a.at(6).toInt() != 0;
        n.value = a.at(7).toString();
        s->nodes.push_back(std::move(n));
    }
    // A second pass, since the links need the finished array. Requiring a parent index below the
    // node's own rules out cycles and self-parenting: node 3 naming parent 3 or 5 becomes
    // parentless. Children are appended in array order, which the sibling methods rely on.
    for (size_t i = 0; i < s->nodes.size(); ++i) {
        const int p = s->nodes[i].parent;
        // Parents come before their children; anything else is a broken snapshot.
        if (p >= 0 && size_t(p) < i)
            s->nodes[size_t(p)].children.push_back(int(i));
        else
            s->nodes[i].parent = -1;
    }
    // An absent or out-of-range index becomes -1, so the matching CefDOMDocument getter returns
    // null.
    auto index = [&](const char *key) {
        const int i = json.value(QLatin1String(key)).toInt(-1);
        return i >= 0 && size_t(i) < s->nodes.size() ? i : -1;
    };
    s->root = s->nodes.empty() ? -1 : 0;
    s->head = index("head");
    s->body = index("body");
    s->focused = index("focus");
    s->title = json.value(QLatin1String("title")).toString();
    s->url = json.value(QLatin1String("url")).toString();
    s->selection = json.value(QLatin1String("sel")).toString();
    return s;
}

// The bounds check for node access is here: node() indexes without testing. Passing -1 is normal
// and gives null, as when GetParent is called on the root.
CefRefPtr<CefDOMNode> CefDOMNode::make(std::shared_ptr<const DomSnapshot> snap, int index)
{
    if (!snap || index < 0 || size_t(index) >= snap->nodes.size())
        return nullptr;
    CefRefPtr<CefDOMNode> n = new CefDOMNode;
    n->snap_ = std::move(snap);
    n->index_ = index;
    return n;
}

const DomSnapshot::Node *CefDOMNode::node() const { return &snap_->nodes[size_t(index_)]; }

CefDOMNodeType CefDOMNode::GetType()
{
    const int t = node()->type;
    // Codes outside this list, such as 5 or 6, have no enumerator and report as unsupported
    // instead of being cast.
    switch (t) {
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11: return CefDOMNodeType(t);
    default: return DOM_NODE_TYPE_UNSUPPORTED;
    }
}
bool CefDOMNode::IsEditable() { return node()->editable; }
bool CefDOMNode::IsFormControlElement()
{
    // The comparison is case-sensitive and expects upper-case tags; a tag stored as input is not
    // counted as a form control.
    const QString t = node()->tag;
    return t == QLatin1String("INPUT") || t == QLatin1String("SELECT") || t == QLatin1String("TEXTAREA")
           || t == QLatin1String("BUTTON");
}
CefString CefDOMNode::GetFormControlElementType()
{
    if (!IsFormControlElement())
        return CefString();
    if (node()->tag == QLatin1String("INPUT")) {
        auto it = node()->attributes.find(QStringLiteral("type"));
        // An INPUT without a type attribute counts as text, the HTML default. A type that is
        // present is only lower-cased, so an empty one stays empty.
        return it == node()->attributes.end() ? QStringLiteral("text") : it->second.toLower();
    }
    return node()->tag.toLower();
}
// Compares snapshot identity as well as index: nodes from two snapshots differ even if they stand
// for the same element.
bool CefDOMNode::IsSame(CefRefPtr<CefDOMNode> that) { return that && that->snap_ == snap_ && that->index_ == index_; }
CefString CefDOMNode::GetName() { return node()->name; }
CefString CefDOMNode::GetValue() { return node()->value; }
CefRefPtr<CefDOMDocument> CefDOMNode::GetDocument() { return new CefDOMDocument(snap_); }
CefRefPtr<CefDOMNode> CefDOMNode::GetParent() { return make(snap_, node()->parent); }

CefRefPtr<CefDOMNode> CefDOMNode::GetPreviousSibling()
{
    const int p = node()->parent;
    if (p < 0)
        return nullptr;
    const auto &kids = snap_->nodes[size_t(p)].children;
    // Starts at 1 because the first child has nothing before it; for that child the loop finds no
    // match and null is returned.
    for (size_t i = 1; i < kids.size(); ++i)
        if (kids[i] == index_)
            return make(snap_, kids[i - 1]);
    return nullptr;
}
CefRefPtr<CefDOMNode> CefDOMNode::GetNextSibling()
{
    const int p = node()->parent;
    if (p < 0)
        return nullptr;
    const auto &kids = snap_->nodes[size_t(p)].children;
    // Stops one short of the end, so kids[i + 1] exists. Writing i + 1 < size() also avoids the
    // unsigned wrap that size() - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < kids.size(); ++i)
        if (kids[i] == index_)
            return make(snap_, kids[i + 1]);
    return nullptr;
}
bool CefDOMNode::HasChildren() { return !node()->children.empty(); }
CefRefPtr<CefDOMNode> CefDOMNode::GetFirstChild() { return HasChildren() ? make(snap_, node()->children.front()) : nullptr; }
CefRefPtr<CefDOMNode> CefDOMNode::GetLastChild() { return HasChildren() ? make(snap_, node()->children.back()) : nullptr; }
CefString CefDOMNode::GetElementTagName() { return IsElement() ? CefString(node()->tag) : CefString(); }
bool CefDOMNode::HasElementAttributes() { return IsElement() && !node()->attributes.empty(); }
bool CefDOMNode::HasElementAttribute(const CefString &attrName)
{
    return IsElement() && node()->attributes.count(attrName.toQString()) != 0;
}
CefString CefDOMNode::GetElementAttribute(const CefString &attrName)
{
    auto it = node()->attributes.find(attrName.toQString());
    // A missing attribute and an empty one both give an empty string; HasElementAttribute tells
    // them apart.
    return it == node()->attributes.end() ? CefString() : CefString(it->second);
}
void CefDOMNode::GetElementAttributes(AttributeMap &attrMap)
{
    // Adds to the caller's map, overwriting equal names and leaving other entries in place.
    for (const auto &kv : node()->attributes)
        attrMap[CefString(kv.first)] = CefString(kv.second);
}
// All zeros when the snapshot had no rectangle for the node.
CefRect CefDOMNode::GetElementBounds() { return node()->bounds; }

CefRefPtr<CefDOMNode> CefDOMDocument::GetElementById(const CefString &id)
{
    // Scans every node in array order, so with duplicate ids the lowest index wins.
    for (size_t i = 0; i < snap_->nodes.size(); ++i) {
        auto it = snap_->nodes[i].attributes.find(QStringLiteral("id"));
        if (it != snap_->nodes[i].attributes.end() && it->second == id.toQString())
            return CefDOMNode::make(snap_, int(i));
    }
    return nullptr;
}

CefString CefDOMDocument::GetCompleteURL(const CefString &partialURL)
{
    // Resolves by the usual URL rules: with a document path of /a/b, the reference c gives /a/c,
    // and an absolute URL comes back on its own terms.
    return QUrl(snap_->url).resolved(QUrl(partialURL.toQString())).toString();
}
