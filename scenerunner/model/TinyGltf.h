#pragma once

// tinygltf as this module builds it: no image decoding or encoding (a figure
// takes its colours from its materials) and no file access of its own (the
// loader hands it callbacks that keep to the model's folder). Everything that
// includes tiny_gltf.h includes it through here, so every unit sees one
// configuration.

// (Its writer names std::ofstream even without file access.)
#include <fstream>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS

#include <tiny_gltf.h>
