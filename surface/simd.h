// Whether the surface library compiles its SSE2 loops. Each stands next to a
// plain loop that gives the same bytes; a build with KALETH_SURFACE_PLAIN
// defined compiles the plain loops instead, so that they are built and
// tested too.
#pragma once

#if defined(__SSE2__) && !defined(KALETH_SURFACE_PLAIN)
#define KALETH_SURFACE_SSE2 1
#else
#define KALETH_SURFACE_SSE2 0
#endif
