// The hidden OpenGL 2.1 window the raw-OpenGL comparisons draw into, started after the window system has
// started as it does for the device, so that both runs pay the same set-up.
#pragma once

#include "platform/platform.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

struct RawGLWindow
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;

    // depth: a 24-bit depth and 8-bit stencil buffer, required. False (the benchmark skipped with the
    // reason) when the window or its context cannot be made.
    bool Create(benchmark::State& state, int width, int height, bool depth)
    {
        if (IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION))
            d3d->Release();
        if (depth)
        {
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        }
        window = SDL_CreateWindow("raw", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context)
        {
            state.SkipWithError("no OpenGL context");
            return false;
        }
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(0);
        GLint depthBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        if (depth && depthBits < 16)
        {
            state.SkipWithError("the window has no depth buffer");
            return false;
        }
        return true;
    }
    ~RawGLWindow()
    {
        if (context)
        {
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        if (window)
            SDL_DestroyWindow(window);
    }
};
