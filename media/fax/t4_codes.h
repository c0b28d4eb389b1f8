// The modified Huffman code tables of T.4 fax coding and the decoding trees
// built from them once, at first use.
//
// Runs are coded as a terminating code (0 to 63 pixels), preceded for longer
// runs by make-up codes (64 to 1728, then the extended codes 1792 to 2560
// that both colours share).  Each colour's tree has 104 nodes; its only dead
// branch is the prefix of eight 0 bits that starts every EOL.
#pragma once

#include <cstdint>

enum class t4_colour : int { white = 0, black = 1 };

// One code: its bits, most significant first, and its length.
struct t4_code {
    uint16_t bits;
    uint8_t length;
};

// Terminating code of a run of 0 to 63 pixels.
t4_code t4_terminating_code(t4_colour colour, int run);
// Make-up code at index 0 to 39 (run length / 64 - 1).
t4_code t4_makeup_code(t4_colour colour, int index);

// A decoding tree node: for branch bit 0 and bit 1, either a leaf with a run
// length (0 to 63 terminating, 64 to 2560 make-up) or the next node's index,
// or -1 where no code continues.
struct t4_tree_node {
    bool leaf[2];
    int16_t value[2];
};
constexpr int t4_tree_nodes = 104;
// The tree of a colour; the root is node 0.
const t4_tree_node* t4_tree(t4_colour colour);
