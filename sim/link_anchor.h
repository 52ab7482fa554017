// The build force-includes this header into every *_sim.cpp of a core/
// library (see cmake/KzLayers.cmake). It gives the object file one symbol that
// the linker is told to keep (--undefined), so the object is always linked,
// also when nothing calls into it and it only holds self-registering tool or
// script handlers. KZ_SIM_LINK_ANCHOR is the symbol's name, set per file.
#pragma once
#ifdef KZ_SIM_LINK_ANCHOR
extern "C" const char KZ_SIM_LINK_ANCHOR;
extern "C" const char KZ_SIM_LINK_ANCHOR = 0;
#endif
