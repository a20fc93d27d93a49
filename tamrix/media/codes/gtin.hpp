// The check digits of the EAN/UPC family, for texts read by readers that are not trusted to have
// verified them.
#pragma once

#include <string>
#include <string_view>

namespace tamrix::media::detail {

// True when `digits` (EAN-13, EAN-8 or the 13-digit form of UPC-A: 8 or 13 decimal digits) ends
// with its GS1 check digit.
bool GtinCheckPasses(std::string_view digits);

// The 12-digit UPC-A form of an 8-digit UPC-E text (number system 0 or 1, six digits, check
// digit), or an empty text when `upce` is not of that shape.
std::string UpcEToUpcA(std::string_view upce);

// True when the 8-digit UPC-E text's check digit is that of its UPC-A form.
bool UpcECheckPasses(std::string_view upce);

}  // namespace tamrix::media::detail
