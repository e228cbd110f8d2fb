// The battle-sized field both 3D benchmarks move: ships scattered in front of the camera, each circling its
// place, a camera swinging left and right, and two directional lights. Every run sees the same frames.
#pragma once

#include "Orn3DGrp/Handle.h"

#include "platform/d3d8.h"
#include "platform/d3dx8math.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace scenemotion {

constexpr int kShips = 60;
constexpr int kCycle = 600; // frames after which every motion repeats
constexpr float kPi = 3.14159265f;

struct Placement
{
    Handle<tagModel> handle;
    D3DXVECTOR3 base;
    float yaw;
    float drift; // radius of the circle it moves on
};

// A fixed scatter: a small LCG so every run sees the same field.
inline std::vector<D3DXVECTOR3> ShipPositions()
{
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<D3DXVECTOR3> positions;
    for (int i = 0; i < kShips; ++i)
    {
        const float z = next(150.f, 4000.f);
        // Up to a little beyond the sides of the view, so that some ships are culled as the camera turns.
        positions.emplace_back(next(-0.9f, 0.9f) * z, next(-0.45f, 0.45f) * z, z);
    }
    return positions;
}

inline D3DXMATRIX WorldAt(const Placement& p, int frame)
{
    const float phase = 2.f * kPi * static_cast<float>(frame) / kCycle;
    D3DXMATRIX world;
    D3DXMatrixRotationY(&world, p.yaw + phase);
    world._41 = p.base.x + p.drift * std::cos(phase + p.yaw);
    world._42 = p.base.y;
    world._43 = p.base.z + p.drift * std::sin(phase + p.yaw);
    return world;
}

inline D3DXMATRIX ViewAt(int frame)
{
    const float yaw = 0.3f * std::sin(2.f * kPi * static_cast<float>(frame) / kCycle);
    const D3DXVECTOR3 eye(0.f, 0.f, 0.f), at(std::sin(yaw), 0.f, std::cos(yaw)), up(0.f, 1.f, 0.f);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    return view;
}

inline D3DLIGHT8 Light(int index)
{
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    if (index == 0)
    {
        light.Diffuse = {1.f, 0.95f, 0.9f, 1.f};
        light.Specular = {1.f, 1.f, 1.f, 1.f};
        light.Direction = {0.5f, -0.6f, 0.6f};
    }
    else
    {
        light.Diffuse = {0.2f, 0.25f, 0.4f, 1.f};
        light.Direction = {-0.4f, 0.5f, -0.3f};
    }
    return light;
}

} // namespace scenemotion
