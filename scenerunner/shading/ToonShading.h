#pragma once

// The figure's look: a soft two-tone cel shading under one key light fixed
// to the camera (so every view mode lights the figure alike), a rim of light
// on its silhouette, and a dark outline of constant width on the screen drawn
// as an inverted hull. The shaders are GLSL 3.30 core; skinning runs in the
// vertex shader from a texture of joint matrices.

namespace lumora::scenerunner::shading {

// The outline's width in device pixels at a device pixel ratio of 1.
inline constexpr float outlineWidth = 2.2f;
// How much darker than its surface the outline is drawn.
inline constexpr float outlineShade = 0.14f;

// Vertex attributes' locations.
inline constexpr unsigned positionAttribute = 0;
inline constexpr unsigned normalAttribute = 1;
inline constexpr unsigned jointsAttribute = 2;
inline constexpr unsigned weightsAttribute = 3;

// The surface pass and the outline pass share the vertex stage; the outline
// pass pushes each vertex out along its normal on the screen.
extern const char* const vertexShader;
extern const char* const surfaceFragmentShader;
extern const char* const outlineFragmentShader;

}  // namespace lumora::scenerunner::shading
