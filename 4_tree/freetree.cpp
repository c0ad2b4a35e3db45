#include "4_tree/solidbsp.h"

void FreeTree(Node* node) {
    if (!node) return;
    if (node->planenum != -1) {
        FreeTree(node->children[0]);
        FreeTree(node->children[1]);
    }
    // T-junction pieces are in the node's list as well, so the list alone covers them.
    for (Face* f = node->faces; f;) {
        Face* next = f->next;
        ReleaseFace(f);
        f = next;
    }
    ReleaseNode(node);
}
