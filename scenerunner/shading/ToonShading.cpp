/*
 * Holds the GLSL text for a toon surface and its outline. One vertex shader serves both fragment
 * shaders: it places a vertex by its skin or by `model`, and shifts it outward on screen when
 * `outline` is above zero. The fragment shaders share one sRGB encoder, pasted in by a macro.
 */
#include "ToonShading.h"

namespace lumora::scenerunner::shading {

// Weights are divided by their sum, and a vertex with none follows its first joint entirely. With
// `jointBase` 61, joint 7 reads row 68. The outline shift is multiplied by `clip.w` to cancel the
// perspective divide; 3 pixels on a 1920 wide viewport is 3 * 2 / 1920 = 0.003125 of clip range.
const char* const vertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in uvec4 joints;
layout(location = 3) in vec4 weights;

uniform mat4 viewProjection;
uniform mat4 view;
uniform mat4 model;        // for a primitive without a skin
uniform bool skinned;
uniform int jointBase;     // the skin's first row in jointMatrices
uniform sampler2D jointMatrices;  // 4 texels (columns) a joint
uniform float outline;     // the outline's width in pixels; 0 on the surface pass
uniform vec2 viewport;     // in pixels

out vec3 viewNormal;

mat4 jointMatrix(uint joint) {
    int row = jointBase + int(joint);
    return mat4(texelFetch(jointMatrices, ivec2(0, row), 0), texelFetch(jointMatrices, ivec2(1, row), 0),
                texelFetch(jointMatrices, ivec2(2, row), 0), texelFetch(jointMatrices, ivec2(3, row), 0));
}

void main() {
    mat4 place = model;
    if (skinned) {
        float total = weights.x + weights.y + weights.z + weights.w;
        vec4 w = total > 0.0 ? weights / total : vec4(1.0, 0.0, 0.0, 0.0);
        place = w.x * jointMatrix(joints.x) + w.y * jointMatrix(joints.y) + w.z * jointMatrix(joints.z) +
                w.w * jointMatrix(joints.w);
    }
    vec4 world = place * vec4(position, 1.0);
    vec3 worldNormal = normalize(mat3(place) * normal);
    viewNormal = mat3(view) * worldNormal;
    vec4 clip = viewProjection * world;
    if (outline > 0.0) {
        // Along the normal as the screen shows it, the same width in pixels everywhere.
        vec2 across = (viewProjection * vec4(worldNormal, 0.0)).xy * viewport;
        float size = max(1e-6, sqrt(dot(across, across)));
        clip.xy += across / size * outline * 2.0 / viewport * clip.w;
    }
    gl_Position = clip;
}
)";

// Colours are linear; the frame is sRGB and premultiplied, its channels
// in the order the window's image keeps them (blue first), so it is read
// back as it is stored. Encoded by the
// sRGB curve the colours were decoded with, so a surface in full light shows
// its character's colour exactly as the character names it.
#define LUMORA_SRGB_ENCODE \
    "vec3 encode(vec3 linear) {\n" \
    "    vec3 c = clamp(linear, 0.0, 1.0);\n" \
    "    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));\n" \
    "}\n"

// The macro follows the version line because GLSL wants `#version` first. The light is fixed in
// view space, so shading follows the camera. `lit` below -0.05 gives tone 0.62, above 0.12 full
// colour, and 0.035 the middle, 0.81. Alpha multiplies after encoding: white at alpha 0.5 is
// stored as 0.5.
const char* const surfaceFragmentShader = "#version 330 core\n" LUMORA_SRGB_ENCODE R"(
in vec3 viewNormal;
uniform vec4 baseColor;
out vec4 colour;

const vec3 keyLight = normalize(vec3(-0.45, 0.65, 0.62));

void main() {
    vec3 n = normalize(gl_FrontFacing ? viewNormal : -viewNormal);
    float lit = dot(n, keyLight);
    // Two tones with a soft step between them.
    float tone = mix(0.62, 1.0, smoothstep(-0.05, 0.12, lit));
    float rim = smoothstep(0.55, 0.9, 1.0 - max(n.z, 0.0)) * 0.18 * smoothstep(-0.2, 0.3, lit);
    vec3 linear = baseColor.rgb * tone + vec3(rim);
    colour = vec4(encode(linear).bgr * baseColor.a, baseColor.a);
}
)";

// No lighting here: `shade` scales the linear colour before encoding, so the line is a flat tone
// of the base colour.
const char* const outlineFragmentShader = "#version 330 core\n" LUMORA_SRGB_ENCODE R"(
in vec3 viewNormal;
uniform vec4 baseColor;
uniform float shade;
out vec4 colour;

void main() {
    colour = vec4(encode(baseColor.rgb * shade).bgr * baseColor.a, baseColor.a);
}
)";

#undef LUMORA_SRGB_ENCODE

}  // namespace lumora::scenerunner::shading
