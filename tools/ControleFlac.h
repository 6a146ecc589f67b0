#pragma once

// The framework's FLAC reader ignores libFLAC's error reports and reads what it lost as silence:
// a damaged file would render as if whole. Every FLAC input is decoded once through libFLAC
// first, with each of its checks on, and refused at its first failure.

#include <string>

namespace velouta
{

// Empty when the whole stream decodes, every frame checks out, it holds the samples its header
// announces and its MD5 signature (when it has one) matches. Otherwise the reason, a French
// sentence without its full stop naming `nom` and the time decoding stopped, e.g. "« x.flac »
// est endommagé : décodage impossible à 8,4 s (synchronisation perdue)".
std::string controlerFlac (const std::string& chemin, const std::string& nom);

} // namespace velouta
