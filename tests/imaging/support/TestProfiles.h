#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ICC profiles made by Little CMS at test time, as their bytes.
namespace test {

std::vector<uint8_t> SRGBProfileBytes();
std::vector<uint8_t> GrayProfileBytes(); // gamma 2.2, D50
std::vector<uint8_t> LabProfileBytes();  // v4 Lab identity
// A small CMYK output profile with 9-point tables both ways (CMYK <-> Lab through naive
// CMYK <-> sRGB formulas), "CMYK test" as description.
std::vector<uint8_t> CMYKTableProfileBytes();
// Writes Bytes to the file Path.
void SaveProfile(const std::vector<uint8_t>& Bytes, const std::string& Path);

} // namespace test
