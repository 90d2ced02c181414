// Our own declarations of the image editor's filter plug-in interface.
//
// Layout rules, as real hosts lay the structures out:
//   - FilterRecord is packed to 4 bytes on Windows, on both i686 and x86_64.
//     On x86_64 that puts pointers at 4-byte-aligned offsets: read and write
//     them by value through the record, never take the address of such a
//     member (-Waddress-of-packed-member catches it).
//   - Every other structure has natural alignment.
//   - Callbacks use the C calling convention (cdecl on i686).
//   - Boolean results are 8 bits and OSErr results 16 bits wide, so that only
//     the low bits of AL/AX are examined.
// The static_asserts at the end pin every offset the plug-in or our host
// touches; they hold for i686 and x86_64 Windows. Natively (Linux) the same
// declarations are used with the packing of x86_64 Windows, so the native
// build and the Windows builds share one set of offsets per pointer size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/fourcc.h"

#if defined(_WIN32) && !defined(_WIN64)
#define PS_CALLBACK __cdecl
#else
#define PS_CALLBACK
#endif

typedef unsigned char Boolean;
typedef int16_t OSErr;
typedef int32_t Fixed;
typedef uint32_t OSType;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorTypeID;
typedef struct PSHandleRec* Handle;
typedef char* Ptr;
typedef unsigned char Str255[256];

struct PSReadDescriptorRec;
struct PSWriteDescriptorRec;
typedef PSReadDescriptorRec* PIReadDescriptor;
typedef PSWriteDescriptorRec* PIWriteDescriptor;

// Four-character code: first character in the most significant byte.
using qztext::FourCC;

// ---------------------------------------------------------------------------
// Constants
enum : int16_t {
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5,
};

enum : OSErr {
  noErr = 0,
  readErr = -19,
  writErr = -20,
  openErr = -23,
  paramErr = -50,
  memFullErr = -108,
  nilHandleErr = -109,
  userCanceledErr = -128,
  filterBadParameters = -30100,
  filterBadMode = -30101,
  errPlugInHostInsufficient = -30900,
  errReportString = -30904,
};

enum : int16_t {
  plugInDialogDontDisplay = 0,
  plugInDialogDisplay = 1,
  plugInDialogSilent = 2,
};
enum : int16_t {
  plugInDialogOptional = 0,
  plugInDialogRequired = 1,
  plugInDialogNone = 2,
};
enum : int16_t {
  plugInWantsEdgeReplication = -1,
  plugInDoesNotWantPadding = -2,
  plugInWantsErrorOnBoundsException = -3,
};

enum : int16_t {
  plugInModeBitmap = 0,
  plugInModeGrayScale = 1,
  plugInModeIndexedColor = 2,
  plugInModeRGBColor = 3,
  plugInModeCMYKColor = 4,
  plugInModeHSLColor = 5,
  plugInModeHSBColor = 6,
  plugInModeMultichannel = 7,
  plugInModeDuotone = 8,
  plugInModeLabColor = 9,
  plugInModeGray16 = 10,
  plugInModeRGB48 = 11,
  plugInModeLab48 = 12,
  plugInModeCMYK64 = 13,
};

enum : int16_t {
  plugIncolorServicesChooseColor = 0,
  plugIncolorServicesConvertColor = 1,
  plugIncolorServicesSamplePoint = 2,
  plugIncolorServicesGetSpecialColor = 3,
};
enum : int16_t {
  plugIncolorServicesChosenSpace = -1,
  plugIncolorServicesRGBSpace = 0,
  plugIncolorServicesHSBSpace = 1,
  plugIncolorServicesCMYKSpace = 2,
  plugIncolorServicesLabSpace = 3,
  plugIncolorServicesGraySpace = 4,
  plugIncolorServicesHSLSpace = 5,
  plugIncolorServicesXYZSpace = 6,
};

constexpr int32_t kSimplePSMask = 0;

constexpr uint32_t typeInteger = FourCC("long");
constexpr uint32_t typeBoolean = FourCC("bool");
constexpr uint32_t typeFloat = FourCC("doub");

// ---------------------------------------------------------------------------
// Geometry (natural alignment)
struct Point16 {
  int16_t v;
  int16_t h;
};
struct Rect16 {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
struct VRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};
struct VPoint {
  int32_t v;
  int32_t h;
};
struct RGBColor16 {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};
struct PlugInMonitor {
  Fixed gamma;
  Fixed redX, redY;
  Fixed greenX, greenY;
  Fixed blueX, blueY;
  Fixed whiteX, whiteY;
  Fixed ambient;
};

// ---------------------------------------------------------------------------
// Callback types
typedef Boolean(PS_CALLBACK* TestAbortProc)(void);
typedef void(PS_CALLBACK* ProgressProc)(int32_t done, int32_t total);
typedef void(PS_CALLBACK* HostProc)(int16_t selector, intptr_t* data);
typedef void(PS_CALLBACK* ProcessEventProc)(void* event);
typedef OSErr(PS_CALLBACK* AdvanceStateProc)(void);
typedef OSErr(PS_CALLBACK* GetPropertyProc)(OSType signature, OSType key, int32_t index,
                                            intptr_t* simpleProperty, Handle* complexProperty);

struct PSPixelMap;
typedef OSErr(PS_CALLBACK* DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect,
                                              int32_t dstRow, int32_t dstCol,
                                              void* platformContext);

struct ColorServicesInfo;
typedef OSErr(PS_CALLBACK* ColorServicesProc)(ColorServicesInfo* info);

// ---------------------------------------------------------------------------
// PlatformData, AboutRecord (natural alignment)
struct PlatformData {
  intptr_t hwnd;  // the host's main window
};

// The host window found in a record's platform data, or 0.
inline intptr_t HostWindowOf(const PlatformData* pd) { return pd ? pd->hwnd : 0; }

struct AboutRecord {
  PlatformData* platformData;
  void* sSPBasic;
  void* plugInRef;
  char reserved[244];
};

// ---------------------------------------------------------------------------
// Pixel maps (natural alignment)
struct PSPixelMask {
  PSPixelMask* next;
  void* maskData;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t maskDescription;
};

struct PSPixelMap {
  int32_t version;
  VRect bounds;
  int32_t imageMode;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  void* baseAddr;
  PSPixelMask* mat;
  PSPixelMask* masks;
  int32_t maskPhaseRow;
  int32_t maskPhaseCol;
  // Fields of versions 2 and 3; a version 1 map leaves them alone.
  void* pixelOverlays;
  uint32_t colorManagementOptions;
  int16_t depth;
};

// ---------------------------------------------------------------------------
// Colour services (natural alignment)
struct ColorServicesInfo {
  int32_t infoSize;
  int16_t selector;
  int16_t sourceSpace;
  int16_t resultSpace;
  Boolean resultGamutInfoValid;
  Boolean resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  int16_t colorComponents[4];
  void* reserved;
  union {
    Str255* pickerPrompt;
    Point16* globalSamplePoint;
    int32_t specialColorID;
  } selectorParameter;
};

// ---------------------------------------------------------------------------
// Handle procedures (natural alignment)
typedef Handle(PS_CALLBACK* NewPIHandleProc)(int32_t size);
typedef void(PS_CALLBACK* DisposePIHandleProc)(Handle h);
typedef int32_t(PS_CALLBACK* GetPIHandleSizeProc)(Handle h);
typedef OSErr(PS_CALLBACK* SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr(PS_CALLBACK* LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void(PS_CALLBACK* UnlockPIHandleProc)(Handle h);
typedef void(PS_CALLBACK* RecoverSpaceProc)(int32_t size);
typedef void(PS_CALLBACK* DisposeRegularHandlePIHandleProc)(Handle h);

struct HandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  GetPIHandleSizeProc getSizeProc;
  SetPIHandleSizeProc setSizeProc;
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
  RecoverSpaceProc recoverSpaceProc;
  DisposeRegularHandlePIHandleProc disposeRegularHandleProc;
};

// ---------------------------------------------------------------------------
// Descriptor suites (natural alignment)
typedef void* PIGenericProc;  // procedures the plug-in never calls

typedef PIReadDescriptor(PS_CALLBACK* OpenReadDescriptorProc)(Handle descriptor,
                                                              DescriptorKeyID* keyArray);
typedef OSErr(PS_CALLBACK* CloseReadDescriptorProc)(PIReadDescriptor token);
typedef Boolean(PS_CALLBACK* GetKeyProc)(PIReadDescriptor token, DescriptorKeyID* key,
                                         DescriptorTypeID* type, int32_t* flags);
typedef OSErr(PS_CALLBACK* GetIntegerProc)(PIReadDescriptor token, int32_t* value);
typedef OSErr(PS_CALLBACK* GetFloatProc)(PIReadDescriptor token, double* value);
typedef OSErr(PS_CALLBACK* GetBooleanProc)(PIReadDescriptor token, Boolean* value);

struct ReadDescriptorProcs {
  int16_t readDescriptorProcsVersion;
  int16_t numReadDescriptorProcs;
  OpenReadDescriptorProc openReadDescriptorProc;
  CloseReadDescriptorProc closeReadDescriptorProc;
  GetKeyProc getKeyProc;
  GetIntegerProc getIntegerProc;
  GetFloatProc getFloatProc;
  PIGenericProc getUnitFloatProc;
  GetBooleanProc getBooleanProc;
  PIGenericProc getTextProc;
  PIGenericProc getAliasProc;
  PIGenericProc getEnumeratedProc;
  PIGenericProc getClassProc;
  PIGenericProc getSimpleReferenceProc;
  PIGenericProc getObjectProc;
  PIGenericProc getCountProc;
  PIGenericProc getStringProc;
  PIGenericProc getPinnedIntegerProc;
  PIGenericProc getPinnedFloatProc;
  PIGenericProc getPinnedUnitFloatProc;
};

typedef PIWriteDescriptor(PS_CALLBACK* OpenWriteDescriptorProc)(void);
typedef OSErr(PS_CALLBACK* CloseWriteDescriptorProc)(PIWriteDescriptor token,
                                                     Handle* newDescriptor);
typedef OSErr(PS_CALLBACK* PutIntegerProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                           int32_t value);
typedef OSErr(PS_CALLBACK* PutFloatProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                         const double* value);
typedef OSErr(PS_CALLBACK* PutBooleanProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                           Boolean value);

struct WriteDescriptorProcs {
  int16_t writeDescriptorProcsVersion;
  int16_t numWriteDescriptorProcs;
  OpenWriteDescriptorProc openWriteDescriptorProc;
  CloseWriteDescriptorProc closeWriteDescriptorProc;
  PutIntegerProc putIntegerProc;
  PutFloatProc putFloatProc;
  PIGenericProc putUnitFloatProc;
  PutBooleanProc putBooleanProc;
  PIGenericProc putTextProc;
  PIGenericProc putAliasProc;
  PIGenericProc putEnumeratedProc;
  PIGenericProc putClassProc;
  PIGenericProc putSimpleReferenceProc;
  PIGenericProc putObjectProc;
  PIGenericProc putCountProc;
  PIGenericProc putStringProc;
  PIGenericProc putScopedClassProc;
  PIGenericProc putScopedObjectProc;
};

struct PIDescriptorParameters {
  int16_t descriptorParametersVersion;
  int16_t playInfo;
  int16_t recordInfo;
  Handle descriptor;
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
};

// ---------------------------------------------------------------------------
// The filter record: 4-byte packing.
#pragma pack(push, 4)
struct FilterRecord {
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;
  Point16 imageSize;
  int16_t planes;
  Rect16 filterRect;
  RGBColor16 background;
  RGBColor16 foreground;
  int32_t maxSpace;
  int32_t bufferSpace;
  Rect16 inRect;
  int16_t inLoPlane;
  int16_t inHiPlane;
  Rect16 outRect;
  int16_t outLoPlane;
  int16_t outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;
  Boolean isFloating;
  Boolean haveMask;
  Boolean autoMask;
  Rect16 maskRect;
  void* maskData;
  int32_t maskRowBytes;
  uint8_t backColor[4];
  uint8_t foreColor[4];
  OSType hostSig;
  HostProc hostProc;
  int16_t imageMode;
  Fixed imageHRes;
  Fixed imageVRes;
  Point16 floatCoord;
  Point16 wholeSize;
  PlugInMonitor monitor;
  PlatformData* platformData;
  void* bufferProcs;
  void* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;
  Boolean supportsDummyChannels;
  Boolean supportsAlternateLayouts;
  int16_t wantLayout;
  int16_t filterCase;
  int16_t dummyPlaneValue;
  void* premiereHook;
  AdvanceStateProc advanceState;
  Boolean supportsAbsolute;
  Boolean wantsAbsolute;
  GetPropertyProc getPropertyObsolete;
  Boolean cannotUndo;
  Boolean supportsPadding;
  int16_t inputPadding;
  int16_t outputPadding;
  int16_t maskPadding;
  char samplingSupport;
  char reservedByte;
  Fixed inputRate;
  Fixed maskRate;
  ColorServicesProc colorServices;
  int16_t inLayerPlanes;
  int16_t inTransparencyMask;
  int16_t inLayerMasks;
  int16_t inInvertedLayerMasks;
  int16_t inNonLayerPlanes;
  int16_t outLayerPlanes;
  int16_t outTransparencyMask;
  int16_t outLayerMasks;
  int16_t outInvertedLayerMasks;
  int16_t outNonLayerPlanes;
  int16_t absLayerPlanes;
  int16_t absTransparencyMask;
  int16_t absLayerMasks;
  int16_t absInvertedLayerMasks;
  int16_t absNonLayerPlanes;
  int16_t inPreDummyPlanes;
  int16_t inPostDummyPlanes;
  int16_t outPreDummyPlanes;
  int16_t outPostDummyPlanes;
  int32_t inColumnBytes;
  int32_t inPlaneBytes;
  int32_t outColumnBytes;
  int32_t outPlaneBytes;
  void* imageServicesProcs;
  void* propertyProcs;
  int16_t inTileHeight;
  int16_t inTileWidth;
  Point16 inTileOrigin;
  int16_t absTileHeight;
  int16_t absTileWidth;
  Point16 absTileOrigin;
  int16_t outTileHeight;
  int16_t outTileWidth;
  Point16 outTileOrigin;
  int16_t maskTileHeight;
  int16_t maskTileWidth;
  Point16 maskTileOrigin;
  PIDescriptorParameters* descriptorParameters;
  Str255* errorString;
  void* channelPortProcs;
  void* documentInfo;
  void* sSPBasic;
  void* plugInRef;
  int32_t depth;
  Handle iCCprofileData;
  int32_t iCCprofileSize;
  int32_t canUseICCProfiles;
  int32_t hasImageScrap;
  void* bigDocumentData;
  PIDescriptorParameters* input3DScene;
  PIDescriptorParameters* output3DScene;
  Boolean createNewLayer;
  Handle iCCWorkingProfileData;
  int32_t iCCWorkingProfileSize;
  int64_t bufferSpace64;
  int64_t maxSpace64;
  Boolean allowOverrangeColors;
  char reserved[45];
};
#pragma pack(pop)

// The entry point every host calls.
typedef void(PS_CALLBACK* PluginEntryProc)(int16_t selector, void* record, intptr_t* data,
                                           int16_t* result);

// ---------------------------------------------------------------------------
// Layout checks. P(i686, x86_64) picks the offset for the pointer size.
#define PS_P(a, b) (sizeof(void*) == 4 ? (a) : (b))
#define PS_OFF(T, f, a, b) static_assert(offsetof(T, f) == PS_P(a, b), #T "." #f)

static_assert(sizeof(Boolean) == 1 && sizeof(OSErr) == 2 && sizeof(Fixed) == 4);
static_assert(sizeof(Handle) == sizeof(void*));
static_assert(sizeof(Point16) == 4 && sizeof(Rect16) == 8 && sizeof(VRect) == 16);
static_assert(sizeof(VPoint) == 8 && sizeof(PlugInMonitor) == 40);

PS_OFF(FilterRecord, serialNumber, 0, 0);
PS_OFF(FilterRecord, abortProc, 4, 4);
PS_OFF(FilterRecord, progressProc, 8, 12);
PS_OFF(FilterRecord, parameters, 12, 20);
PS_OFF(FilterRecord, imageSize, 16, 28);
PS_OFF(FilterRecord, planes, 20, 32);
PS_OFF(FilterRecord, filterRect, 22, 34);
PS_OFF(FilterRecord, background, 30, 42);
PS_OFF(FilterRecord, foreground, 36, 48);
PS_OFF(FilterRecord, maxSpace, 44, 56);
PS_OFF(FilterRecord, bufferSpace, 48, 60);
PS_OFF(FilterRecord, inRect, 52, 64);
PS_OFF(FilterRecord, inLoPlane, 60, 72);
PS_OFF(FilterRecord, inHiPlane, 62, 74);
PS_OFF(FilterRecord, outRect, 64, 76);
PS_OFF(FilterRecord, outLoPlane, 72, 84);
PS_OFF(FilterRecord, outHiPlane, 74, 86);
PS_OFF(FilterRecord, inData, 76, 88);
PS_OFF(FilterRecord, inRowBytes, 80, 96);
PS_OFF(FilterRecord, outData, 84, 100);
PS_OFF(FilterRecord, outRowBytes, 88, 108);
PS_OFF(FilterRecord, isFloating, 92, 112);
PS_OFF(FilterRecord, haveMask, 93, 113);
PS_OFF(FilterRecord, autoMask, 94, 114);
PS_OFF(FilterRecord, maskRect, 96, 116);
PS_OFF(FilterRecord, maskData, 104, 124);
PS_OFF(FilterRecord, maskRowBytes, 108, 132);
PS_OFF(FilterRecord, backColor, 112, 136);
PS_OFF(FilterRecord, foreColor, 116, 140);
PS_OFF(FilterRecord, hostSig, 120, 144);
PS_OFF(FilterRecord, hostProc, 124, 148);
PS_OFF(FilterRecord, imageMode, 128, 156);
PS_OFF(FilterRecord, imageHRes, 132, 160);
PS_OFF(FilterRecord, imageVRes, 136, 164);
PS_OFF(FilterRecord, floatCoord, 140, 168);
PS_OFF(FilterRecord, wholeSize, 144, 172);
PS_OFF(FilterRecord, monitor, 148, 176);
PS_OFF(FilterRecord, platformData, 188, 216);
PS_OFF(FilterRecord, bufferProcs, 192, 224);
PS_OFF(FilterRecord, resourceProcs, 196, 232);
PS_OFF(FilterRecord, processEvent, 200, 240);
PS_OFF(FilterRecord, displayPixels, 204, 248);
PS_OFF(FilterRecord, handleProcs, 208, 256);
PS_OFF(FilterRecord, supportsDummyChannels, 212, 264);
PS_OFF(FilterRecord, supportsAlternateLayouts, 213, 265);
PS_OFF(FilterRecord, wantLayout, 214, 266);
PS_OFF(FilterRecord, filterCase, 216, 268);
PS_OFF(FilterRecord, dummyPlaneValue, 218, 270);
PS_OFF(FilterRecord, premiereHook, 220, 272);
PS_OFF(FilterRecord, advanceState, 224, 280);
PS_OFF(FilterRecord, supportsAbsolute, 228, 288);
PS_OFF(FilterRecord, wantsAbsolute, 229, 289);
PS_OFF(FilterRecord, getPropertyObsolete, 232, 292);
PS_OFF(FilterRecord, cannotUndo, 236, 300);
PS_OFF(FilterRecord, supportsPadding, 237, 301);
PS_OFF(FilterRecord, inputPadding, 238, 302);
PS_OFF(FilterRecord, outputPadding, 240, 304);
PS_OFF(FilterRecord, maskPadding, 242, 306);
PS_OFF(FilterRecord, samplingSupport, 244, 308);
PS_OFF(FilterRecord, reservedByte, 245, 309);
PS_OFF(FilterRecord, inputRate, 248, 312);
PS_OFF(FilterRecord, maskRate, 252, 316);
PS_OFF(FilterRecord, colorServices, 256, 320);
PS_OFF(FilterRecord, inLayerPlanes, 260, 328);
PS_OFF(FilterRecord, inTransparencyMask, 262, 330);
PS_OFF(FilterRecord, inLayerMasks, 264, 332);
PS_OFF(FilterRecord, inInvertedLayerMasks, 266, 334);
PS_OFF(FilterRecord, inNonLayerPlanes, 268, 336);
PS_OFF(FilterRecord, outLayerPlanes, 270, 338);
PS_OFF(FilterRecord, outTransparencyMask, 272, 340);
PS_OFF(FilterRecord, outLayerMasks, 274, 342);
PS_OFF(FilterRecord, outInvertedLayerMasks, 276, 344);
PS_OFF(FilterRecord, outNonLayerPlanes, 278, 346);
PS_OFF(FilterRecord, absLayerPlanes, 280, 348);
PS_OFF(FilterRecord, absTransparencyMask, 282, 350);
PS_OFF(FilterRecord, absLayerMasks, 284, 352);
PS_OFF(FilterRecord, absInvertedLayerMasks, 286, 354);
PS_OFF(FilterRecord, absNonLayerPlanes, 288, 356);
PS_OFF(FilterRecord, inPreDummyPlanes, 290, 358);
PS_OFF(FilterRecord, inPostDummyPlanes, 292, 360);
PS_OFF(FilterRecord, outPreDummyPlanes, 294, 362);
PS_OFF(FilterRecord, outPostDummyPlanes, 296, 364);
PS_OFF(FilterRecord, inColumnBytes, 300, 368);
PS_OFF(FilterRecord, inPlaneBytes, 304, 372);
PS_OFF(FilterRecord, outColumnBytes, 308, 376);
PS_OFF(FilterRecord, outPlaneBytes, 312, 380);
PS_OFF(FilterRecord, imageServicesProcs, 316, 384);
PS_OFF(FilterRecord, propertyProcs, 320, 392);
PS_OFF(FilterRecord, inTileHeight, 324, 400);
PS_OFF(FilterRecord, inTileWidth, 326, 402);
PS_OFF(FilterRecord, inTileOrigin, 328, 404);
PS_OFF(FilterRecord, absTileHeight, 332, 408);
PS_OFF(FilterRecord, absTileWidth, 334, 410);
PS_OFF(FilterRecord, absTileOrigin, 336, 412);
PS_OFF(FilterRecord, outTileHeight, 340, 416);
PS_OFF(FilterRecord, outTileWidth, 342, 418);
PS_OFF(FilterRecord, outTileOrigin, 344, 420);
PS_OFF(FilterRecord, maskTileHeight, 348, 424);
PS_OFF(FilterRecord, maskTileWidth, 350, 426);
PS_OFF(FilterRecord, maskTileOrigin, 352, 428);
PS_OFF(FilterRecord, descriptorParameters, 356, 432);
PS_OFF(FilterRecord, errorString, 360, 440);
PS_OFF(FilterRecord, channelPortProcs, 364, 448);
PS_OFF(FilterRecord, documentInfo, 368, 456);
PS_OFF(FilterRecord, sSPBasic, 372, 464);
PS_OFF(FilterRecord, plugInRef, 376, 472);
PS_OFF(FilterRecord, depth, 380, 480);
PS_OFF(FilterRecord, iCCprofileData, 384, 484);
PS_OFF(FilterRecord, iCCprofileSize, 388, 492);
PS_OFF(FilterRecord, canUseICCProfiles, 392, 496);
PS_OFF(FilterRecord, hasImageScrap, 396, 500);
PS_OFF(FilterRecord, bigDocumentData, 400, 504);
PS_OFF(FilterRecord, input3DScene, 404, 512);
PS_OFF(FilterRecord, output3DScene, 408, 520);
PS_OFF(FilterRecord, createNewLayer, 412, 528);
PS_OFF(FilterRecord, iCCWorkingProfileData, 416, 532);
PS_OFF(FilterRecord, iCCWorkingProfileSize, 420, 540);
PS_OFF(FilterRecord, bufferSpace64, 424, 544);
PS_OFF(FilterRecord, maxSpace64, 432, 552);
PS_OFF(FilterRecord, allowOverrangeColors, 440, 560);
PS_OFF(FilterRecord, reserved, 441, 561);
static_assert(sizeof(FilterRecord) == PS_P(488, 608), "FilterRecord size");

PS_OFF(AboutRecord, platformData, 0, 0);
PS_OFF(AboutRecord, sSPBasic, 4, 8);
PS_OFF(AboutRecord, plugInRef, 8, 16);
PS_OFF(AboutRecord, reserved, 12, 24);
static_assert(sizeof(AboutRecord) == PS_P(256, 272), "AboutRecord size");
static_assert(sizeof(PlatformData) == sizeof(void*), "PlatformData size");

PS_OFF(PSPixelMap, version, 0, 0);
PS_OFF(PSPixelMap, bounds, 4, 4);
PS_OFF(PSPixelMap, imageMode, 20, 20);
PS_OFF(PSPixelMap, rowBytes, 24, 24);
PS_OFF(PSPixelMap, colBytes, 28, 28);
PS_OFF(PSPixelMap, planeBytes, 32, 32);
PS_OFF(PSPixelMap, baseAddr, 36, 40);
PS_OFF(PSPixelMap, mat, 40, 48);
PS_OFF(PSPixelMap, masks, 44, 56);
PS_OFF(PSPixelMap, maskPhaseRow, 48, 64);
PS_OFF(PSPixelMap, maskPhaseCol, 52, 68);
PS_OFF(PSPixelMap, pixelOverlays, 56, 72);
PS_OFF(PSPixelMap, colorManagementOptions, 60, 80);
PS_OFF(PSPixelMap, depth, 64, 84);
static_assert(sizeof(PSPixelMap) == PS_P(68, 88), "PSPixelMap size");

PS_OFF(PSPixelMask, next, 0, 0);
PS_OFF(PSPixelMask, maskData, 4, 8);
PS_OFF(PSPixelMask, rowBytes, 8, 16);
PS_OFF(PSPixelMask, colBytes, 12, 20);
PS_OFF(PSPixelMask, maskDescription, 16, 24);
static_assert(sizeof(PSPixelMask) == PS_P(20, 32), "PSPixelMask size");

PS_OFF(ColorServicesInfo, infoSize, 0, 0);
PS_OFF(ColorServicesInfo, selector, 4, 4);
PS_OFF(ColorServicesInfo, sourceSpace, 6, 6);
PS_OFF(ColorServicesInfo, resultSpace, 8, 8);
PS_OFF(ColorServicesInfo, resultGamutInfoValid, 10, 10);
PS_OFF(ColorServicesInfo, resultInGamut, 11, 11);
PS_OFF(ColorServicesInfo, reservedSourceSpaceInfo, 12, 16);
PS_OFF(ColorServicesInfo, reservedResultSpaceInfo, 16, 24);
PS_OFF(ColorServicesInfo, colorComponents, 20, 32);
PS_OFF(ColorServicesInfo, reserved, 28, 40);
PS_OFF(ColorServicesInfo, selectorParameter, 32, 48);
static_assert(sizeof(ColorServicesInfo) == PS_P(36, 56), "ColorServicesInfo size");

PS_OFF(HandleProcs, handleProcsVersion, 0, 0);
PS_OFF(HandleProcs, numHandleProcs, 2, 2);
PS_OFF(HandleProcs, newProc, 4, 8);
PS_OFF(HandleProcs, disposeProc, 8, 16);
PS_OFF(HandleProcs, getSizeProc, 12, 24);
PS_OFF(HandleProcs, setSizeProc, 16, 32);
PS_OFF(HandleProcs, lockProc, 20, 40);
PS_OFF(HandleProcs, unlockProc, 24, 48);
PS_OFF(HandleProcs, recoverSpaceProc, 28, 56);
PS_OFF(HandleProcs, disposeRegularHandleProc, 32, 64);
static_assert(sizeof(HandleProcs) == PS_P(36, 72), "HandleProcs size");

PS_OFF(PIDescriptorParameters, descriptorParametersVersion, 0, 0);
PS_OFF(PIDescriptorParameters, playInfo, 2, 2);
PS_OFF(PIDescriptorParameters, recordInfo, 4, 4);
PS_OFF(PIDescriptorParameters, descriptor, 8, 8);
PS_OFF(PIDescriptorParameters, writeDescriptorProcs, 12, 16);
PS_OFF(PIDescriptorParameters, readDescriptorProcs, 16, 24);
static_assert(sizeof(PIDescriptorParameters) == PS_P(20, 32), "PIDescriptorParameters size");

PS_OFF(ReadDescriptorProcs, readDescriptorProcsVersion, 0, 0);
PS_OFF(ReadDescriptorProcs, numReadDescriptorProcs, 2, 2);
PS_OFF(ReadDescriptorProcs, openReadDescriptorProc, 4, 8);
PS_OFF(ReadDescriptorProcs, closeReadDescriptorProc, 8, 16);
PS_OFF(ReadDescriptorProcs, getKeyProc, 12, 24);
PS_OFF(ReadDescriptorProcs, getIntegerProc, 16, 32);
PS_OFF(ReadDescriptorProcs, getFloatProc, 20, 40);
PS_OFF(ReadDescriptorProcs, getUnitFloatProc, 24, 48);
PS_OFF(ReadDescriptorProcs, getBooleanProc, 28, 56);
PS_OFF(ReadDescriptorProcs, getPinnedUnitFloatProc, 72, 144);
static_assert(sizeof(ReadDescriptorProcs) == PS_P(76, 152), "ReadDescriptorProcs size");

PS_OFF(WriteDescriptorProcs, writeDescriptorProcsVersion, 0, 0);
PS_OFF(WriteDescriptorProcs, numWriteDescriptorProcs, 2, 2);
PS_OFF(WriteDescriptorProcs, openWriteDescriptorProc, 4, 8);
PS_OFF(WriteDescriptorProcs, closeWriteDescriptorProc, 8, 16);
PS_OFF(WriteDescriptorProcs, putIntegerProc, 12, 24);
PS_OFF(WriteDescriptorProcs, putFloatProc, 16, 32);
PS_OFF(WriteDescriptorProcs, putUnitFloatProc, 20, 40);
PS_OFF(WriteDescriptorProcs, putBooleanProc, 24, 48);
PS_OFF(WriteDescriptorProcs, putScopedObjectProc, 64, 128);
static_assert(sizeof(WriteDescriptorProcs) == PS_P(68, 136), "WriteDescriptorProcs size");

#undef PS_OFF
