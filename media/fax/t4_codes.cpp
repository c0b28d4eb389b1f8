// T.4 modified Huffman code tables and their decoding trees (see t4_codes.h).
#include "media/fax/t4_codes.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns the bit strings below into two forms per colour: packed codes looked up by run length for
// sending, and a binary tree that a decoder walks bit by bit. code_set() builds both when an
// accessor is first called, using code_of() and insert(), and aborts if the strings do not fit
// together. From then on the tables are constant, so the accessors only index them and the tree
// pointer stays valid while the program runs.
const char* const white_terminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// The position is the run length: entry 2, "11", codes two black pixels. Entry 0 is needed too,
// since a run of exactly 64 is sent as a make-up code followed by the code for 0.
const char* const black_terminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// Make-up codes for 64 to 1728, then the extended codes for 1792 to 2560.
const char* const white_makeup[40] = {
    "11011",         "10010",         "010111",        "0110111",       "00110110",      "00110111",
    "01100100",      "01100101",      "01101000",      "01100111",      "011001100",     "011001101",
    "011010010",     "011010011",     "011010100",     "011010101",     "011010110",     "011010111",
    "011011000",     "011011001",     "011011010",     "011011011",     "010011000",     "010011001",
    "010011010",     "011000",        "010011011",     "00000001000",   "00000001100",   "00000001101",
    "000000010010",  "000000010011",  "000000010100",  "000000010101",  "000000010110",  "000000010111",
    "000000011100",  "000000011101",  "000000011110",  "000000011111",
};

// Entry i stands for 64 * (i + 1) pixels. From index 27 (1792) on, the strings equal those in
// white_makeup, repeated here because each colour fills its own tree.
const char* const black_makeup[40] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101", "00000001000",   "00000001100",   "00000001101",
    "000000010010",  "000000010011",  "000000010100",  "000000010101",  "000000010110",  "000000010111",
    "000000011100",  "000000011101",  "000000011110",  "000000011111",
};

// The first character becomes the most significant bit. Leading zeros survive only in the length:
// "0111" gives bits 7, length 4, and "000111" gives bits 7, length 6.
t4_code code_of(const char* text) {
    t4_code c{0, 0};
    for (const char* p = text; *p; ++p) {
        c.bits = static_cast<uint16_t>((c.bits << 1) | (*p == '1' ? 1 : 0));
        ++c.length;
    }
    return c;
}

struct code_tables {
    t4_code terminating[2][64];
    t4_code makeup[2][40];
    t4_tree_node tree[2][t4_tree_nodes];
};

// Adds one code to a tree; aborts on a table that is not a prefix code or
// outgrows the tree (a fault in the tables above, found at start).
void insert(t4_tree_node* tree, int& used, const char* text, int value) {
    int node = 0;
    size_t n = strlen(text);
    // Bits before the last follow or create links; the last one writes the leaf. In the white tree
    // "00110101" makes nodes 1 to 7, then "000111" reuses 1 and 2 and adds 8 to 10.
    for (size_t i = 0; i < n; ++i) {
        int b = text[i] == '1' ? 1 : 0;
        if (i + 1 == n) {
            // A taken slot means the same code is already present or a longer code runs through
            // here.
            if (tree[node].value[b] != -1) abort();
            tree[node].leaf[b] = true;
            tree[node].value[b] = static_cast<int16_t>(value);
            return;
        }
        // A shorter code ends here, and its value is a run length, not a node index to follow.
        if (tree[node].leaf[b]) abort();
        if (tree[node].value[b] == -1) {
            if (used == t4_tree_nodes) abort();
            tree[node].value[b] = static_cast<int16_t>(used++);
        }
        node = tree[node].value[b];
    }
}

const code_tables& code_set() {
    static const code_tables t = [] {
        code_tables c{};
        const char* const* term[2] = {white_terminating, black_terminating};
        const char* const* makeup[2] = {white_makeup, black_makeup};
        for (int colour = 0; colour < 2; ++colour) {
            t4_tree_node* tree = c.tree[colour];
            // Value-initialised nodes hold 0, which insert() would take for an occupied slot, so
            // the branches are first set to -1.
            for (int i = 0; i < t4_tree_nodes; ++i) tree[i] = t4_tree_node{{false, false}, {-1, -1}};
            int used = 1;
            for (int run = 0; run < 64; ++run) {
                c.terminating[colour][run] = code_of(term[colour][run]);
                insert(tree, used, term[colour][run], run);
            }
            for (int i = 0; i < 40; ++i) {
                c.makeup[colour][i] = code_of(makeup[colour][i]);
                // Make-up values start at 64, so a decoder can tell them from terminating values
                // by size alone.
                insert(tree, used, makeup[colour][i], 64 * (i + 1));
            }
            // An exact fit: 104 nodes have 208 branches, of which 104 are leaves (64 + 40 codes)
            // and 103 link to the nodes below the root, leaving one at -1.
            if (used != t4_tree_nodes) abort();
        }
        return c;
    }();
    return t;
}

}  // namespace

// The run indexes the array directly, so it must already be reduced to 0 to 63.
t4_code t4_terminating_code(t4_colour colour, int run) {
    return code_set().terminating[static_cast<int>(colour)][run];
}

t4_code t4_makeup_code(t4_colour colour, int index) {
    return code_set().makeup[static_cast<int>(colour)][index];
}

const t4_tree_node* t4_tree(t4_colour colour) {
    return code_set().tree[static_cast<int>(colour)];
}
