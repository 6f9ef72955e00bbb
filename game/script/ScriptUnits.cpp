// Script math, random numbers and unit conversions: the game-units helpers of the native
// game under their script names, so script draws advance the game's one seed and every
// result matches the native code's. The timer and angle constants are read-only.

#include <cstdint>

#include "game/core/GameUnits.h"
#include "game/resources/Tables.h"
#include "game/script/ScriptRegistrar.h"
#include "game/script/ScriptingLoader.h"

using namespace AngelScript;

namespace {

// abs(a - b) >> N with the difference and its absolute value wrapped to 32 bits, as the
// processor's 32-bit arithmetic gives them (no signed overflow).
int LenWrapped(int a, int b, int n) {
  // Unsigned subtraction wraps modulo 2^32, where the signed form would be undefined on overflow:
  // a = -2147483648 and b = 1 give 0x7FFFFFFF, so the length counts as 2147483647 and not as the
  // true 2147483649.
  const uint32_t difference = static_cast<uint32_t>(a) - static_cast<uint32_t>(b);
  // A set top bit marks a negative wrapped difference, which is then negated as unsigned. With a =
  // 3 and b = 100 the difference is 0xFFFFFF9F, the magnitude 97, and a shift by 4 gives 6.
  // Negating 0x80000000 yields 0x80000000 again.
  const uint32_t magnitude = static_cast<int32_t>(difference) < 0 ? 0u - difference : difference;
  // The cast to signed comes before the shift, so a magnitude of 0x80000000 is shifted as a
  // negative number: n = 4 gives -134217728. Shifting the unsigned value would give +134217728, so
  // the order of the two must stay.
  return static_cast<int32_t>(magnitude) >> n;
}
// Drops the low four bits, so values less than 16 apart give 0; swapping a and b changes nothing.
int ScriptLen4(int a, int b) { return LenWrapped(a, b, 4); }
// Drops the low eight bits: 255 apart gives 0, 256 apart gives 1.
int ScriptLen8(int a, int b) { return LenWrapped(a, b, 8); }

// Scripts cannot hand a native an int to read and write (an "&out" argument arrives as a
// fresh temporary, and "&inout" on values needs the library's unsafe references for every
// script), so the point goes in by value and comes back through the two outputs; a script
// may name the same variables for both. Step 1 of the rotation stores the translated point
// back: it wraps to 32 bits.
void ScriptBRotateXY(int x, int y, int a, int cx, int cy, int& outX, int& outY) {
  // x and y are this call's own copies and serve as the working point. Taking the centre off first
  // makes the rotation one about the origin: point (110, 50) with centre (100, 50) becomes (10,
  // 0).
  x = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(cx));
  y = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(cy));
  // The centre passed is (0, 0) because the translation is already done; passing cx and cy here
  // would apply it twice. The turned point is left in x and y for the two sums below.
  BRotateXY(x, y, a, 0, 0);
  // Adding the centre wraps the same way as taking it off, so a point the rotation leaves in place
  // comes back exactly, even where the subtraction overflowed. The sums read by-value parameters
  // only, so storing outX cannot disturb outY.
  outX = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(cx));
  outY = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(cy));
}

// Gives the script binding a function of exactly the declared form, no arguments and an int
// result; a native call reads its return value by the declaration, not by the C++ type.
int ScriptRandom() { return Random(); }

// Constant storage the script declarations point at.
constexpr float kLogicRateQen = g_fLogicRateQen;
// These need static storage, as namespace-scope constants have, because their addresses are handed
// to the registrar; a local copy would leave the script property pointing at dead memory.
constexpr float kTicks = g_fTicks;
constexpr float kDeltaTime = g_fDeltaTime;
constexpr float kClockTicks = g_fClockTicks;
constexpr float kTickScale = g_fTickScale;
constexpr float kTicksQen = g_fTicksQen;
constexpr float kLookAheadTime = g_fLookAheadTime;
// The angle values are int where the timer values are float, and each type must match its script
// declaration: the script reads the raw four bytes, so a float 1.0 declared as int would show up
// as 1065353216.
constexpr int kAngleMask = g_angleMask;
constexpr int kAngle360 = g_angle360;
constexpr int kAngle180 = g_angle180;
constexpr int kAngle90 = g_angle90;
// The one float among the angle constants; its declaration in RegisterMath says float too.
constexpr float kAngleRad = g_angleRad;

// One script declaration and the native behind it. asFUNCTION erases the C++ type, so the compiler
// cannot check that the two agree: return type, parameter count, order and widths have to be kept
// in step by hand.
struct function_t {
  const char* declaration;
  asSFuncPtr function;
};

// Registers the pairs in list order into whichever namespace the caller set on reg last. The
// list's array lives until the call ends, so looping over it by reference is enough.
void RegisterFunctions(qenSkarnScriptRegistrar& reg, std::initializer_list<function_t> functions) {
  for (const function_t& f : functions) {
    reg.Function(f.declaration, f.function);
  }
}

}  // namespace

// Sets no namespace itself: RegisterTypes selects SkarnTimer just before the call, and moving the
// call elsewhere in the pass would move these names with it.
void qenSkarnScript::RegisterTimer(qenSkarnScriptRegistrar& reg) {
  // The const in the declaration is what stops a script from assigning to the property. It has to
  // stay, since the storage is constexpr and a write to it would be undefined behaviour.
  reg.Constant("const float g_fLogicRateQen", &kLogicRateQen);
  reg.Constant("const float g_fTicks", &kTicks);
  reg.Constant("const float g_fDeltaTime", &kDeltaTime);
  reg.Constant("const float g_fClockTicks", &kClockTicks);
  reg.Constant("const float g_fTickScale", &kTickScale);
  reg.Constant("const float g_fTicksQen", &kTicksQen);
  reg.Constant("const float g_fLookAheadTime", &kLookAheadTime);
  // asFUNCTION takes a bare name and so needs a native with a single overload; an overloaded one
  // would have to be picked by its signature with asFUNCTIONPR.
  reg.Function("const int TimeToTicks(const int)", asFUNCTION(TimeToTicks));
}

// Each direction of a conversion is a native of its own, so a changed scale has to be changed in
// both halves of a pair to keep script round trips consistent.
void qenSkarnScript::RegisterMetrics(qenSkarnScriptRegistrar& reg) {
  // Scripts see the name inside the string, not the one in asFUNCTION. Renaming a native leaves
  // scripts working as long as its string stays; changing a string breaks the scripts that call
  // it.
  RegisterFunctions(reg, {
                             {"const float XYToQen(const int)", asFUNCTION(XYToQen)},
                             {"const float ZToQen(const int)", asFUNCTION(ZToQen)},
                             {"const int XYToBuild(const float)", asFUNCTION(XYToBuild)},
                             {"const int ZToBuild(const float)", asFUNCTION(ZToBuild)},
                             {"const float FixedToFloat3(const int)", asFUNCTION(FixedToFloat3)},
                             {"const int FloatToFixed3(const float)", asFUNCTION(FloatToFixed3)},
                             {"const float FixedToFloat8(const int)", asFUNCTION(FixedToFloat8)},
                             {"const int FloatToFixed8(const float)", asFUNCTION(FloatToFixed8)},
                             {"const float FixedToFloat10(const int)", asFUNCTION(FixedToFloat10)},
                             {"const int FloatToFixed10(const float)", asFUNCTION(FloatToFixed10)},
                             {"const float FixedToFloat14(const int)", asFUNCTION(FixedToFloat14)},
                             {"const int FloatToFixed14(const float)", asFUNCTION(FloatToFixed14)},
                             {"const float FixedToFloat15(const int)", asFUNCTION(FixedToFloat15)},
                             {"const int FloatToFixed15(const float)", asFUNCTION(FloatToFixed15)},
                             {"const float FixedToFloat16(const int)", asFUNCTION(FixedToFloat16)},
                             {"const int FloatToFixed16(const float)", asFUNCTION(FloatToFixed16)},
                         });
}

// Registers the angle constants first and then the functions, all into the namespace the caller
// has set.
void qenSkarnScript::RegisterMath(qenSkarnScriptRegistrar& reg) {
  reg.Constant("const int g_angleMask", &kAngleMask);
  reg.Constant("const int g_angle360", &kAngle360);
  reg.Constant("const int g_angle180", &kAngle180);
  reg.Constant("const int g_angle90", &kAngle90);
  reg.Constant("const float g_angleRad", &kAngleRad);
  // Four entries go through the wrappers above instead of the native of that name: Len4, Len8,
  // Random and BRotateXY. Chance is declared with a uint16, so a larger script int loses its upper
  // bits on the way in: 65536 arrives as 0.
  RegisterFunctions(reg, {
                             {"const float BAngleToRad(const int)", asFUNCTION(BAngleToRad)},
                             {"const int RadToBAngle(const float)", asFUNCTION(RadToBAngle)},
                             {"const float OrientAngleToQenLevel(const int)", asFUNCTION(OrientAngleToQenLevel)},
                             {"const int OrientQenLevelYawToBAngle(const float)", asFUNCTION(OrientQenLevelYawToBAngle)},
                             {"const int Mul8(const int, const int)", asFUNCTION(Mul8)},
                             {"const int Mul10(const int, const int)", asFUNCTION(Mul10)},
                             {"const int Mul14(const int, const int)", asFUNCTION(Mul14)},
                             {"const int Mul15(const int, const int)", asFUNCTION(Mul15)},
                             {"const int Mul16(const int, const int)", asFUNCTION(Mul16)},
                             {"const int Mul24(const int, const int)", asFUNCTION(Mul24)},
                             {"const int Mul28(const int, const int)", asFUNCTION(Mul28)},
                             {"const int Mul30(const int, const int)", asFUNCTION(Mul30)},
                             {"const int Div8(const int, const int)", asFUNCTION(Div8)},
                             {"const int Div10(const int, const int)", asFUNCTION(Div10)},
                             {"const int Div16(const int, const int)", asFUNCTION(Div16)},
                             {"const int Div18(const int, const int)", asFUNCTION(Div18)},
                             {"const int Div23(const int, const int)", asFUNCTION(Div23)},
                             {"const int Div26(const int, const int)", asFUNCTION(Div26)},
                             {"const int Div27(const int, const int)", asFUNCTION(Div27)},
                             {"const int MulDiv(const int, const int, const int)", asFUNCTION(MulDiv)},
                             {"const int Len4(const int, const int)", asFUNCTION(ScriptLen4)},
                             {"const int Len8(const int, const int)", asFUNCTION(ScriptLen8)},
                             {"const int DotScale8(const int, const int, const int, const int)", asFUNCTION(DotScale8)},
                             {"const int DotScale14(const int, const int, const int, const int)", asFUNCTION(DotScale14)},
                             {"const int DotScale15(const int, const int, const int, const int)", asFUNCTION(DotScale15)},
                             {"const int DotScale16(const int, const int, const int, const int)", asFUNCTION(DotScale16)},
                             {"const int DotScale30(const int, const int, const int, const int)", asFUNCTION(DotScale30)},
                             {"const int DotScalar8(const int, const int, const int, const int)", asFUNCTION(DotScalar8)},
                             {"const int DotScalar14(const int, const int, const int, const int)",
                              asFUNCTION(DotScalar14)},
                             {"const int DotScalar15(const int, const int, const int, const int)",
                              asFUNCTION(DotScalar15)},
                             {"const int DotScalar16(const int, const int, const int, const int)",
                              asFUNCTION(DotScalar16)},
                             {"const int DotScalar30(const int, const int, const int, const int)",
                              asFUNCTION(DotScalar30)},
                             {"const int Random(void)", asFUNCTION(ScriptRandom)},
                             {"const bool Chance(const uint16)", asFUNCTION(Chance)},
                             {"const int RandomMul8(const int)", asFUNCTION(RandomMul8)},
                             {"const int RandomMul14(const int)", asFUNCTION(RandomMul14)},
                             {"const int RandomMul15(const int)", asFUNCTION(RandomMul15)},
                             {"const int RandomMul16(const int)", asFUNCTION(RandomMul16)},
                             {"const int RandomMul30(const int)", asFUNCTION(RandomMul30)},
                             {"const int BiRandomA8(const int)", asFUNCTION(BiRandomA8)},
                             {"const int BiRandomA14(const int)", asFUNCTION(BiRandomA14)},
                             {"const int BiRandomA15(const int)", asFUNCTION(BiRandomA15)},
                             {"const int BiRandomA16(const int)", asFUNCTION(BiRandomA16)},
                             {"const int BiRandomA30(const int)", asFUNCTION(BiRandomA30)},
                             {"const int BiRandomB8(const int)", asFUNCTION(BiRandomB8)},
                             {"const int BiRandomB14(const int)", asFUNCTION(BiRandomB14)},
                             {"const int BiRandomB15(const int)", asFUNCTION(BiRandomB15)},
                             {"const int BiRandomB16(const int)", asFUNCTION(BiRandomB16)},
                             {"const int BiRandomB30(const int)", asFUNCTION(BiRandomB30)},
                             {"const int Dist(const int, const int)", asFUNCTION(Dist)},
                             {"const void BRotateXY(const int x, const int y, const int angle, const int cx, const int cy, "
                              "int&out outX, int&out outY)",
                              asFUNCTION(ScriptBRotateXY)},
                             {"const int BCos(const int)", asFUNCTION(BCos)},
                             {"const int BSin(const int)", asFUNCTION(BSin)},
                             {"const int BAtan2(const int, const int)", asFUNCTION(BAtan2)},
                         });
}
