// The one unit that compiles tinygltf's implementation (compiled apart from
// the unity batches: its file-local names would clash with a neighbour's).
#define TINYGLTF_IMPLEMENTATION
#include "scenerunner/model/TinyGltf.h"
