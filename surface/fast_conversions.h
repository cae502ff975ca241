// Seam: the table of fast conversions that ConvertImage tries before the
// strategy chain. Each entry names a source format, a destination format and
// the filters it serves, and writes exactly the bytes the chain would write
// for every request it accepts; tests hold each one to the chain.
#pragma once

#include "surface/conversion_job.h"

// S_OK after an entry did the whole job; a negative code, before anything is
// written, when no entry takes the request.
HRESULT TryFastConversion(ConversionJob& job);

// Off: ConvertImage goes straight to the strategy chain, which is how the
// tests and the fuzzers get the general path to compare with. On by default.
void SetFastConversionsEnabled(bool enabled);
bool FastConversionsEnabled();
