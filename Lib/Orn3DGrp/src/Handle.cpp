// The one serial counter of each public tag, shared by every module that makes handles of it.
#include "Orn3DGrp/Handle.h"

namespace {

constinit CHandleSerial s_modelSerial;
constinit CHandleSerial s_effectSerial;

} // namespace

DWORD tagModel::NextSerial()
{
    return s_modelSerial.Next();
}

DWORD tagEffect::NextSerial()
{
    return s_effectSerial.Next();
}
