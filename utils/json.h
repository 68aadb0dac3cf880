#pragma once
// The one way this code base includes RapidJSON: every translation unit must
// see the same settings, so include this header instead of <rapidjson/...>.
//  - A broken invariant inside RapidJSON throws AssertionError instead of
//    calling assert(), which a release build would compile away into
//    undefined behaviour. Readers of untrusted documents still check every
//    type before they ask a value for it.
//  - SSE2 scanning of long strings: saved documents embed images as text.
//    The scanner reads whole aligned 16-byte blocks, so a text parsed in place
//    carries 16 NUL bytes after its end.
#include "utils/errors.h"

#ifdef RAPIDJSON_ASSERT
#error "include utils/json.h before any RapidJSON header"
#endif
#define RAPIDJSON_ASSERT(x)                                                                  \
    do {                                                                                     \
        if (!(x)) throw ::tarnel::AssertionError("JSON library invariant broken: " #x);      \
    } while (0)
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>
