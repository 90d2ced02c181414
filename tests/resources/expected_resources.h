// The bytes the two plug-in resources must hold, typed out by hand from the
// published layout, independently of the code that builds them.
//
// Integers are little-endian. A four-character code is stored as a
// little-endian 32-bit value whose first character is the most significant
// byte, so its characters appear reversed here: "8BIM" is "MIB8". Strings are
// written as text, lengths and padding as explicit bytes; every literal is
// closed after a hex escape so that no following character joins it.
#pragma once

#include <string_view>

// The entry-point property's key as stored: "wx86" on 32-bit x86, "8664" on
// 64-bit x86 Windows; the native module reports the 32-bit list.
#if defined(_WIN64)
#define QZ_STORED_CODE_KEY "4668"
#else
#define QZ_STORED_CODE_KEY "68xw"
#endif

// clang-format off
inline constexpr char kExpectedPropertyListBytes[] =
    "\x01\x00"          // signature word 1
    "\0\0\0\0"          // property-list version 0
    "\x09\0\0\0"        // 9 properties
                        // Each: vendor "8BIM", key, ID 0, data length, data.
    "MIB8" "dnik" "\0\0\0\0" "\x04\0\0\0"   // kind, 4 bytes
    "MFB8"                                   //   filter module "8BFM"
    "MIB8" "eman" "\0\0\0\0" "\x0C\0\0\0"   // name, 12 bytes
    "\x09" "Lines[PR]" "\0\0"                //   Pascal string (10) + 2 zeros
    "MIB8" "gtac" "\0\0\0\0" "\x08\0\0\0"   // catg, 8 bytes
    "\x06" "Kemaro" "\0"                     //   Pascal string (7) + 1 zero
    "MIB8" "srev" "\0\0\0\0" "\x04\0\0\0"   // vers, 4 bytes
    "\0\0\x01\0"                             //   0x00010000: version 1.0
    "MIB8" QZ_STORED_CODE_KEY "\0\0\0\0" "\x0C\0\0\0"   // entry point, 12 bytes
    "PluginMain" "\0" "\0"                   //   C string (11) + 1 zero
    "MIB8" "mtsh" "\0\0\0\0" "\x28\0\0\0"   // hstm, 40 bytes
    "\0\0\0\0"                               //   terminology version 0
    "snil" "snil"                            //   class "lins", event "lins"
    "\x80\x3E"                               //   terminology resource ID 16000
    "QUORRALSOFTWAREQZLINES" "\0"            //   C string (23; 37 in all)
    "\0\0\0"                                 //   + 3 zeros
    "MIB8" "edom" "\0\0\0\0" "\x04\0\0\0"   // mode, 4 bytes
    "\x5E\0\0\0"                             //   grey, RGB, CMYK, HSL, HSB
    "MIB8" "lbne" "\0\0\0\0" "\x4C\0\0\0"   // enbl, 76 bytes
    "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)" "\0"
    "\0\0\0\0"                               //   C string (72) + 4 zeros
    "MIB8" "icif" "\0\0\0\0" "\x1C\0\0\0"   // fici, 28 bytes: seven cases,
    "\x01\x01\x04\0" "\x01\x01\x04\0" "\x01\x01\x04\0" "\x01\x01\x04\0"  // each straight in,
    "\x01\x01\x04\0" "\x01\x01\x04\0" "\x01\x01\x04\0";                  // straight out, masks

inline constexpr char kExpectedTerminologyBytes[] =
    "\x01\0"            // signature word 1
    "\x01" "\0"         // version 1.0
    "\0\0" "\0\0"       // language English, script Roman
    "\x01\0"            // 1 suite
    "\x06" "Kemaro"     // suite name
    "\x0C" "Kemaro Lines"  // suite description
    "snil"              // suite code "lins"
    "\x01\0" "\x01\0"   // level 1, version 1
    "\x01\0"            // 1 event
    "\x0C" "Kemaro Lines"  // event name
    "\x0C" "Kemaro Lines"  // event description
    "snil" "snil"       // event class "lins", event ID "lins"
    "llun" "\0" "\0\0"  // reply: type "null", empty description, flags 0
    "RmI#" "\0" "\0\xB0"   // direct parameter: "#ImR", empty description, flags 0xB000
    "\x06\0"            // 6 parameters: name, key, type, description, flags
    "\x05" "Lines" "sniL" "gnol" "\x0E" "Lines Per Inch" "\0\0"
    "\x04" "Rate" "etaR" "gnol" "\x1A" "Proportion of area of dots" "\0\0"
    "\x05" "MoveX" "xvoM" "gnol" "\x17" "Draw position (Holizon)" "\0\0"
    "\x05" "Angle" "lgnA" "gnol" "\x0E" "Rotation angle" "\0\0"
    "\x0C" "Antialiasing" "itnA" "loob" "\x0C" "Antialiasing" "\0\0"
    "\x09" "AntiMoire" "rioM" "loob" "\x10" "Suppressed Moire" "\0\0"
    "\0\0" "\0\0" "\0\0";  // no classes, comparison operators or enumerations
// clang-format on

// Without the literals' own terminating zero.
inline constexpr std::string_view kExpectedPropertyList(kExpectedPropertyListBytes,
                                                        sizeof kExpectedPropertyListBytes - 1);
inline constexpr std::string_view kExpectedTerminology(kExpectedTerminologyBytes,
                                                       sizeof kExpectedTerminologyBytes - 1);

// Sizes counted by hand: 10 + 9 * 16 + (4 + 12 + 8 + 4 + 12 + 40 + 4 + 76 + 28);
// 10 + 30 + 34 + 7 + 7 + 2 + (31 + 42 + 40 + 31 + 36 + 37) + 6.
static_assert(kExpectedPropertyList.size() == 342);
static_assert(kExpectedTerminology.size() == 313);
