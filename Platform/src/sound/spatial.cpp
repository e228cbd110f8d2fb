/*
 * Computes stereo gains: decibels to amplitude, pan, and a 3D model built from a source and the
 * listener. SpatialGain moves the source into the listener's frame, or takes its position as
 * already relative in head-relative mode. It then scales one gain by distance rolloff and by the
 * source's cone, and finally lowers the far channel by the sideways share of the direction. The
 * file also builds the default 3D records and checks records before they are accepted. Velocities
 * and the Doppler and distance factors are checked here but play no part in the gain.
 */
#include "sound/spatial.h"

#include "kernel/log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::sound {
namespace {

struct Vec
{
    double x, y, z;
};

Vec V(const D3DVECTOR& v)
{
    return {v.x, v.y, v.z};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec a)
{
    return std::sqrt(Dot(a, a));
}

// Below this size a length counts as zero. It is used for orientations, the minimum distance, the
// cone direction and the source's distance.
constexpr double kTiny = 1e-9;

// The listener's axes in world space: right, up, front (left-handed, right = top x front).
void ListenerAxes(const DS3DLISTENER& listener, Vec* right, Vec* up, Vec* front)
{
    // Front and right are normalised, and up is rebuilt as front × right, so a top that is not
    // perpendicular to front still gives orthonormal axes. For example, front (0,0,1) and top
    // (0,1,1) give right (1,0,0) and up (0,1,0).
    Vec f = V(listener.vOrientFront);
    Vec t = V(listener.vOrientTop);
    double fl = Length(f);
    // If top is parallel to front, this cross product has no length and the default axes are used.
    Vec r = Cross(t, f);
    double rl = Length(r);
    if (fl < kTiny || rl < kTiny)
    {
        // No usable orientation: the default one.
        *right = {1, 0, 0};
        *up = {0, 1, 0};
        *front = {0, 0, 1};
        return;
    }
    *front = f * (1.0 / fl);
    *right = r * (1.0 / rl);
    *up = Cross(*front, *right);
}

// How much of the far channel is left for a source straight to one side: a quarter, 12 dB down.
constexpr double kFarSideFloor = 0.25;

} // namespace

float AmplitudeOf(LONG hundredthsDb)
{
    // The value is in hundredths of a dB, so between the limits the amplitude is 10^(v/2000). For
    // example, -600 gives about 0.501 and -2000 gives 0.1.
    if (hundredthsDb <= DSBVOLUME_MIN)
        return 0.0f;
    if (hundredthsDb >= 0)
        return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

StereoGain PanGain(LONG pan)
{
    // Pan lowers only the opposite side. Pan 1000 leaves right at StereoGain's default and sets
    // left to about 0.316.
    StereoGain gain;
    if (pan > 0)
        gain.left = AmplitudeOf(-pan);
    else if (pan < 0)
        gain.right = AmplitudeOf(pan);
    return gain;
}

StereoGain SpatialGain(const DS3DBUFFER& source, const DS3DLISTENER& listener, bool muteAtMax)
{
    // The result is the same as PanGain(0).
    if (source.dwMode == DS3DMODE_DISABLE)
        return {};

    // The source in the listener's frame, and the source-to-listener direction in the frame the cone
    // orientation is given in.
    Vec local;
    Vec toListener;
    // A head-relative position is already in the listener's frame. The direction toward the
    // listener is its negation, in that same frame.
    if (source.dwMode == DS3DMODE_HEADRELATIVE)
    {
        local = V(source.vPosition);
        toListener = local * -1.0;
    }
    else
    {
        Vec right, up, front;
        ListenerAxes(listener, &right, &up, &front);
        // The offset projected onto the listener's axes gives local coordinates. toListener stays
        // in world space, where the cone orientation is given in this mode.
        Vec d = V(source.vPosition) - V(listener.vPosition);
        local = {Dot(d, right), Dot(d, up), Dot(d, front)};
        toListener = d * -1.0;
    }
    double distance = Length(local);

    // The minimum is floored at kTiny so the ratio below never divides by zero. The maximum is
    // raised to at least the minimum.
    double minDistance = std::max<double>(source.flMinDistance, kTiny);
    double maxDistance = std::max<double>(source.flMaxDistance, minDistance);
    // With muteAtMax a source beyond the maximum is silent. Otherwise the distance is clamped at
    // the maximum, so the gain stops falling there.
    if (muteAtMax && distance > maxDistance)
        return {0.0f, 0.0f};
    double effective = std::min(distance, maxDistance);
    double gain = 1.0;
    // Gain is (min/distance)^rolloff. With min 1 and distance 4, rolloff 1 gives 0.25, rolloff 2
    // gives 0.0625 and rolloff 0 gives 1.
    if (effective > minDistance)
        gain = std::pow(minDistance / effective, static_cast<double>(listener.flRolloffFactor));

    // The cone stage runs only when either angle is below 360 degrees.
    if (source.dwInsideConeAngle < 360 || source.dwOutsideConeAngle < 360)
    {
        Vec orientation = V(source.vConeOrientation);
        double ol = Length(orientation);
        double tl = Length(toListener);
        if (ol > kTiny && tl > kTiny)
        {
            // The clamp keeps rounding from pushing the cosine outside the range acos accepts.
            double c = std::clamp(Dot(orientation, toListener) / (ol * tl), -1.0, 1.0);
            double angle = std::acos(c) * 180.0 / std::numbers::pi;
            double inside = source.dwInsideConeAngle / 2.0;
            // The outer half-angle is raised to at least the inner one. When they are equal, angle
            // > inside implies angle >= outside, so the division below is never reached with a
            // zero span.
            double outside = std::max(source.dwOutsideConeAngle / 2.0, inside);
            double hundredths = 0.0;
            // For example, with inner 30, outer 90 and outside volume -1000, a listener 30 degrees
            // off axis lies halfway between the half-angles 15 and 45. That gives -500, about
            // 0.562 in amplitude.
            if (angle >= outside)
                hundredths = source.lConeOutsideVolume;
            else if (angle > inside)
                hundredths = source.lConeOutsideVolume * (angle - inside) / (outside - inside);
            gain *= AmplitudeOf(static_cast<LONG>(std::lround(hundredths)));
        }
    }

    StereoGain result{static_cast<float>(gain), static_cast<float>(gain)};
    // At the listener's own position there is no direction, so both channels keep the same gain.
    if (distance > kTiny)
    {
        double side = std::clamp(local.x / distance, -1.0, 1.0);
        // far = 1 - 0.75·|side|, with positive x to the listener's right. A source straight to the
        // right leaves left at 0.25, and one at 45 degrees leaves about 0.47.
        float far = static_cast<float>(1.0 - (1.0 - kFarSideFloor) * std::fabs(side));
        if (side > 0)
            result.left *= far;
        else
            result.right *= far;
    }
    return result;
}

DS3DBUFFER DefaultBuffer3D()
{
    // Fields not set below, such as position and velocity, stay zero from value-initialisation.
    DS3DBUFFER p{};
    p.dwSize = sizeof(DS3DBUFFER);
    p.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    p.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    p.vConeOrientation = {0.0f, 0.0f, 1.0f};
    p.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    p.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    p.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    p.dwMode = DS3DMODE_NORMAL;
    return p;
}

DS3DLISTENER DefaultListener()
{
    // The listener sits at the origin facing +z with +y up, the same axes ListenerAxes falls back
    // to.
    DS3DLISTENER p{};
    p.dwSize = sizeof(DS3DLISTENER);
    p.vOrientFront = {0.0f, 0.0f, 1.0f};
    p.vOrientTop = {0.0f, 1.0f, 0.0f};
    p.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    p.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    p.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    return p;
}

namespace {

bool Finite(const D3DVECTOR& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Refuse(const char* caller, const char* what)
{
    LogError("%s: %s out of range", caller, what);
    return false;
}

} // namespace

bool ValidBuffer3D(const DS3DBUFFER& p, const char* caller)
{
    // A vector with a NaN or infinity is refused, because it would reach every gain through Length
    // and Dot.
    if (!Finite(p.vPosition) || !Finite(p.vVelocity) || !Finite(p.vConeOrientation))
        return Refuse(caller, "a vector");
    if (p.dwInsideConeAngle > DS3D_MAXCONEANGLE || p.dwOutsideConeAngle > DS3D_MAXCONEANGLE)
        return Refuse(caller, "a cone angle");
    if (p.lConeOutsideVolume < DSBVOLUME_MIN || p.lConeOutsideVolume > DSBVOLUME_MAX)
        return Refuse(caller, "the cone outside volume");
    // The condition is written as !(x > 0) so that NaN is refused as well. An infinite minimum is
    // refused too.
    if (!(p.flMinDistance > 0.0f) || !std::isfinite(p.flMinDistance))
        return Refuse(caller, "the minimum distance");
    // An infinite maximum is accepted; SpatialGain then never clamps the distance.
    if (!(p.flMaxDistance > 0.0f))
        return Refuse(caller, "the maximum distance");
    if (p.dwMode > DS3DMODE_DISABLE)
        return Refuse(caller, "the mode");
    return true;
}

bool ValidListener(const DS3DLISTENER& p, const char* caller)
{
    if (!Finite(p.vPosition) || !Finite(p.vVelocity) || !Finite(p.vOrientFront) || !Finite(p.vOrientTop))
        return Refuse(caller, "a vector");
    // The same negated comparisons refuse NaN factors.
    if (!(p.flDistanceFactor >= DS3D_MINDISTANCEFACTOR) || !std::isfinite(p.flDistanceFactor))
        return Refuse(caller, "the distance factor");
    if (!(p.flRolloffFactor >= DS3D_MINROLLOFFFACTOR && p.flRolloffFactor <= DS3D_MAXROLLOFFFACTOR))
        return Refuse(caller, "the rolloff factor");
    if (!(p.flDopplerFactor >= DS3D_MINDOPPLERFACTOR && p.flDopplerFactor <= DS3D_MAXDOPPLERFACTOR))
        return Refuse(caller, "the Doppler factor");
    return true;
}

} // namespace platform::sound
