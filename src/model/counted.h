// Count handling shared by the model's one-pointer handles; private to the
// model library.  Nodes hold a plain int32_t count that starts at 1.
#ifndef VESKAR_MODEL_COUNTED_H
#define VESKAR_MODEL_COUNTED_H

namespace NARV {
namespace counted {

template <class Node>
inline void share(Node* node)
{
    if (node != nullptr) {
        ++node->count;
    }
}

template <class Node>
inline void drop(Node* node)
{
    if (node != nullptr && --node->count == 0) {
        delete node;
    }
}

// Takes the count on the new node before releasing the old one, so that
// self-assignment and assigning a node's own child are safe.
template <class Node, class Release>
inline void assign(Node*& slot, Node* node, Release release)
{
    share(node);
    Node* old = slot;
    slot = node;
    if (old != nullptr) {
        release(old);
    }
}

template <class Node>
inline void assign(Node*& slot, Node* node)
{
    assign(slot, node, [](Node* old) { drop(old); });
}

} // namespace counted
} // namespace NARV

#endif
