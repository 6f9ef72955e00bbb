// The math value types in scripts (qVec3, qQuat, qAngle, qPlane) and the namespace Math.
// The types are plain values of floats, so the library may pass and return them in
// floating-point registers; the native classes are trivially copyable for that reason.

#include <cstddef>
#include <new>
#include <type_traits>

#include "engine/common/Assert.h"
#include "engine/common/Str.h"
#include "engine/math/Angle.h"
#include "engine/math/Math.h"
#include "engine/math/Plane.h"
#include "engine/math/Quat.h"
#include "engine/math/Random.h"
#include "engine/math/Vector.h"
#include "engine/script/ScriptBinding.h"

using namespace AngelScript;

// Three packed floats of 4 bytes make 12. A further member or a virtual function would change the
// size or the copying rules and stop the build here, before scripts could see a wrong layout.
static_assert(sizeof(qenVec3) == 12 && std::is_trivially_copyable_v<qenVec3>);
static_assert(sizeof(qenQuat) == 16 && std::is_trivially_copyable_v<qenQuat>);
// A single float, so the wrapped value is the whole object.
static_assert(sizeof(qenAngle) == 4 && std::is_trivially_copyable_v<qenAngle>);
static_assert(sizeof(qenPlane) == 16 && std::is_trivially_copyable_v<qenPlane>);

namespace {

// Value types are held directly and not by counted handles, and POD lets the library copy them as
// raw bytes and skip a destructor. The class flags describe how the native compiler passes and
// returns such objects; if they did not match the real class, calls by value could look for the
// data in the wrong registers.
constexpr asDWORD kMathFlags = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CA | asOBJ_APP_CLASS_ALLFLOATS;

// ---------------------------------------------------------------------------------------
// qVec3

void Vec3Construct(qenVec3* self) { new (self) qenVec3(); }
// The library supplies the memory and this only constructs into it, so nothing is allocated or
// owned here. The other construct and copy functions below work the same way.
void Vec3ConstructXYZ(qenVec3* self, float x, float y, float z) { new (self) qenVec3(x, y, z); }
// The target is raw memory and not yet a vector, so it is constructed and not assigned to.
void Vec3Copy(qenVec3* self, const qenVec3& other) { new (self) qenVec3(other); }

// Components by index: above 2 the check fails, a read gives 0 and a write lands in a
// scratch value, never outside the vector.
bool CheckComponent(uint32_t component) {
  // Widened before the compare so that large values stay large: a script's -1 arrives as
  // 4294967295 and fails the test, where a cast to int would make it negative.
  const int64_t index = component;
  QEN_ASSERT(index >= 0 && index < 3);
  // The result is returned as well as asserted, so callers stay within the vector even if the
  // assertion lets execution go on.
  return index < 3;
}

float Vec3Index(const qenVec3& self, uint32_t index) { return CheckComponent(index) ? self[static_cast<int>(index)] : 0.0f; }

// Serves writes such as v[1] = 2, which need a reference to the component itself.
float& Vec3IndexRef(qenVec3& self, uint32_t index) {
  if (CheckComponent(index)) {
    return self[static_cast<int>(index)];
  }
  // It must outlive the call because a reference to it is returned. It is cleared each time, so a
  // value written through v[7] is not seen by the next access out of range.
  thread_local float t_scratch;
  t_scratch = 0.0f;
  return t_scratch;
}

// Distance as the script sees it: the squared distance times its fast inverse root.
float Vec3Distance(const qenVec3& self, const qenVec3& other) {
  // s times 1/sqrt(s) equals sqrt(s): for (0, 0, 0) and (3, 4, 0), s is 25 and 25 * 0.2 gives 5,
  // up to the precision of InvSqrt.
  const float s = self.DistanceSq(other);
  return s * Math::InvSqrt(s);
}

float Vec3Unit(const qenVec3& self) {
  // The same identity applied to the vector's own squared length: 9 * 1/3 gives 3.
  const float s = self.UnitSq();
  return s * Math::InvSqrt(s);
}

qenStr Vec3ToString(const qenVec3& self) { return self.ToString(); }

// ---------------------------------------------------------------------------------------
// qQuat

void QuatConstruct(qenQuat* self) { new (self) qenQuat(); }
// An angle (radians) and the axis as three floats, the axis used as given.
void QuatConstructAngleAxis(qenQuat* self, float angle, float ax, float ay, float az) {
  new (self) qenQuat(angle, qenVec3(ax, ay, az));
}
// The axis is a non-const reference to match the declaration "qVec3 &in". For such a parameter the
// library passes a copy, so the script's own vector cannot change.
void QuatConstructAngleVector(qenQuat* self, float angle, qenVec3& axis) { new (self) qenQuat(angle, axis); }
// Takes three floats where the angle and axis form takes four, so scripts select between them by
// the number of arguments.
void QuatConstructAngles(qenQuat* self, float a, float b, float c) { new (self) qenQuat(a, b, c); }
void QuatCopy(qenQuat* self, const qenQuat& other) { new (self) qenQuat(other); }

// ---------------------------------------------------------------------------------------
// qAngle: every operation wraps its result; the ones that take a float as the right-hand
// side of a subtraction or an in-place sum wrap the float first.

void AngleConstruct(qenAngle* self) { new (self) qenAngle(); }
void AngleConstructValue(qenAngle* self, float radians) { new (self) qenAngle(radians); }
void AngleCopy(qenAngle* self, const qenAngle& other) { new (self) qenAngle(other); }

// Adds the raw float and leaves the wrapping to the constructor: 3 plus 4 hands 7 to qenAngle.
qenAngle AngleAddFloat(const qenAngle& self, float value) { return qenAngle(self.Value() + value); }
// Wraps the float first: 3 plus 4 computes 3 + Wrap(4) and assigns the sum as a float. The
// assignment yields the angle itself, which the reference return of opAddAssign needs.
qenAngle& AngleAddAssignFloat(qenAngle& self, float value) { return self = self.Value() + qenAngle::Wrap(value); }
// The float is wrapped before the subtraction, and the constructor then receives the difference.
qenAngle AngleSubFloat(const qenAngle& self, float value) { return qenAngle(self.Value() - qenAngle::Wrap(value)); }
qenAngle& AngleSubAssignFloat(qenAngle& self, float value) { return self = self.Value() - qenAngle::Wrap(value); }
// A wrapper around the native operator whose non-const parameter matches the declaration "qAngle
// &in" used in RegisterAngle.
qenAngle& AngleSubAssign(qenAngle& self, qenAngle& other) { return self -= other; }

// ---------------------------------------------------------------------------------------
// qPlane

void PlaneConstruct(qenPlane* self) { new (self) qenPlane(); }
void PlaneConstructValues(qenPlane* self, float a, float b, float c, float d) { new (self) qenPlane(a, b, c, d); }
// The points are handed on in the order the script gives them.
void PlaneConstructPoints(qenPlane* self, const qenVec3& p0, const qenVec3& p1, const qenVec3& p2) {
  new (self) qenPlane(p0, p1, p2);
}
void PlaneConstructNormalPoint(qenPlane* self, const qenVec3& normal, const qenVec3& point) {
  new (self) qenPlane(normal, point);
}
void PlaneCopy(qenPlane* self, const qenPlane& other) { new (self) qenPlane(other); }

// ---------------------------------------------------------------------------------------
// Math

float MathSqrt(float x) { return x * Math::InvSqrt(x); }

// Read-only program constants behind the const globals Math::pi and Math::vecZero.
const float kPi = Math::pi;
// The library keeps the address and not a copy, so the constants have static storage and outlive
// the engine.
const qenVec3 kVecZero(0.0f, 0.0f, 0.0f);

}  // namespace

namespace qenScriptTypes {

using namespace qenScript;

// The type is registered first, because every later declaration names it. RegisterString has to
// run earlier as well, since ToString is declared to return qStr.
void RegisterVec3(asIScriptEngine* engine) {
  static constexpr const char* T = "qVec3";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(qenVec3), kMathFlags), T, T);
  using V = qenVec3;
  // For a constructor the library looks only at the parameter list, so the name f carries no
  // meaning. The overloads differ by their parameters alone.
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&Vec3Construct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(float, float, float)", ObjFirst<&Vec3ConstructXYZ>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qVec3 &in)", ObjFirst<&Vec3Copy>());
  // Declared to return a reference, so a script can chain a further call on the same vector
  // without a copy.
  RegisterMethod(engine, T, "qVec3 &Normalize(void)", Method<&V::Normalize>());
  RegisterMethod(engine, T, "qVec3 Cross(const qVec3 &in) const", Method<&V::Cross>());
  RegisterMethod(engine, T, "float Dot(const qVec3 &in) const", Method<&V::Dot>());
  // Bound to the wrapper above, so the script's length goes through InvSqrt just as Distance does.
  RegisterMethod(engine, T, "float Unit(void) const", ObjFirst<&Vec3Unit>());
  RegisterMethod(engine, T, "float UnitSq(void) const", Method<&V::UnitSq>());
  RegisterMethod(engine, T, "float DistanceSq(const qVec3 &in) const", Method<&V::DistanceSq>());
  RegisterMethod(engine, T, "float ToYaw(void)", Method<&V::ToYaw>());
  RegisterMethod(engine, T, "float ToPitch(void)", Method<&V::ToPitch>());
  RegisterMethod(engine, T, "void Clear(void)", Method<&V::Clear>());
  RegisterMethod(engine, T, "void Set(const float, const float, const float)", Method<&V::Set>());
  // Two script methods share the name Lerp. This one is const and returns a new vector from the
  // native Lerped; the next one changes the vector in place. On a const vector only this one can
  // be called.
  RegisterMethod(engine, T, "qVec3 Lerp(const qVec3 &in, const float) const", Method<&V::Lerped>());
  RegisterMethod(engine, T, "qVec3 &Lerp(const qVec3 &in, const float)", Method<&V::Lerp>());
  RegisterMethod(engine, T, "qVec3 &Project(const qVec3 &in, const float)", Method<&V::Project>());
  RegisterMethod(engine, T, "qVec3 &Reflect(const qVec3 &in, const float)", Method<&V::Reflect>());
  RegisterMethod(engine, T, "qVec3 &Randomize(const float)", Method<&V::Randomize>());
  RegisterMethod(engine, T, "qVec3 &CubicCurve(const qVec3 &in, const float, const qVec3 &in)",
                 Method<&V::CubicCurve>());
  RegisterMethod(engine, T, "qVec3 &QuadraticCurve(const qVec3 &in, const float, const qVec3 &in, const qVec3 &in)",
                 Method<&V::QuadraticCurve>());
  // The casts here and below name one exact signature. The vector operators are overloaded, and
  // without a cast the template argument would be ambiguous.
  RegisterMethod(engine, T, "qVec3 opAdd(const qVec3 &in)",
                 Method<static_cast<V (V::*)(const V&) const>(&V::operator+)>());
  RegisterMethod(engine, T, "qVec3 &opAddAssign(const qVec3 &in)",
                 Method<static_cast<V& (V::*)(const V&)>(&V::operator+=)>());
  // The cast without parameters selects the unary minus; the subtraction below uses the same
  // operator name with one parameter.
  RegisterMethod(engine, T, "qVec3 opNeg(void)", Method<static_cast<V (V::*)() const>(&V::operator-)>());
  RegisterMethod(engine, T, "qVec3 opSub(const qVec3 &in)",
                 Method<static_cast<V (V::*)(const V&) const>(&V::operator-)>());
  RegisterMethod(engine, T, "qVec3 &opSubAssign(const qVec3 &in)",
                 Method<static_cast<V& (V::*)(const V&)>(&V::operator-=)>());
  // Componentwise and scalar products are registered here. The product with a quaternion has to
  // wait for RegisterQuat, because qQuat is not known to the engine yet.
  RegisterMethod(engine, T, "qVec3 opMul(const qVec3 &in)",
                 Method<static_cast<V (V::*)(const V&) const>(&V::operator*)>());
  RegisterMethod(engine, T, "qVec3 opMul(const float val)", Method<static_cast<V (V::*)(float) const>(&V::operator*)>());
  RegisterMethod(engine, T, "qVec3 &opMulAssign(const qVec3 &in)",
                 Method<static_cast<V& (V::*)(const V&)>(&V::operator*=)>());
  RegisterMethod(engine, T, "qVec3 &opMulAssign(const float)", Method<static_cast<V& (V::*)(float)>(&V::operator*=)>());
  RegisterMethod(engine, T, "qVec3 opDiv(const qVec3 &in)",
                 Method<static_cast<V (V::*)(const V&) const>(&V::operator/)>());
  RegisterMethod(engine, T, "qVec3 opDiv(const float val)", Method<static_cast<V (V::*)(float) const>(&V::operator/)>());
  RegisterMethod(engine, T, "qVec3 &opDivAssign(const qVec3 &in)",
                 Method<static_cast<V& (V::*)(const V&)>(&V::operator/=)>());
  RegisterMethod(engine, T, "qVec3 &opAssign(const qVec3 &in)", Method<static_cast<V& (V::*)(const V&)>(&V::operator=)>());
  // The const form returns a value, so reading works on a const vector. The form after it returns
  // a reference and is what makes assignment to an element possible.
  RegisterMethod(engine, T, "float opIndex(uint)const", ObjFirst<&Vec3Index>());
  RegisterMethod(engine, T, "float &opIndex(uint)", ObjFirst<&Vec3IndexRef>());
  // Distance and ToString go through the GenericObjFirstFn binding, unlike the other free
  // functions of this type, which use ObjFirst.
  RegisterMethod(engine, T, "float Distance(const qVec3 &in) const", GenericObjFirstFn<&Vec3Distance>());
  RegisterMethod(engine, T, "qStr ToString(void)", GenericObjFirstFn<&Vec3ToString>());
  // Scripts read and write these fields directly in the native object's memory, so no native code
  // runs when one changes. The offsets come from offsetof and follow the class if its members
  // move.
  RegisterProperty(engine, T, "float x", offsetof(V, x));
  RegisterProperty(engine, T, "float y", offsetof(V, y));
  RegisterProperty(engine, T, "float z", offsetof(V, z));
}

// Requires qVec3 to be registered already: a constructor takes one, and this function also adds
// methods to that type.
void RegisterQuat(asIScriptEngine* engine) {
  static constexpr const char* T = "qQuat";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(qenQuat), kMathFlags), T, T);
  using V = qenVec3;
  using Q = qenQuat;
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&QuatConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(float, float, float, float)",
                    ObjFirst<&QuatConstructAngleAxis>());
  // The script overloads are told apart by their arguments: four floats, a float with a vector, or
  // three floats.
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(float, qVec3 &in)", ObjFirst<&QuatConstructAngleVector>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(float, float, float)", ObjFirst<&QuatConstructAngles>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qQuat &in)", ObjFirst<&QuatCopy>());
  RegisterMethod(engine, T, "qQuat &Normalize(void)", Method<&Q::Normalize>());
  // No cast is used here, which works only while the class has a single operator of that name. A
  // second overload would need a cast like those of the vector type.
  RegisterMethod(engine, T, "qQuat opAdd(const qQuat &in)", Method<&Q::operator+>());
  RegisterMethod(engine, T, "qQuat opSub(const qQuat &in)", Method<(&Q::operator-)>());
  RegisterMethod(engine, T, "qQuat opMul(const qQuat &in)", Method<&Q::operator*>());
  RegisterMethod(engine, T, "qQuat &opAssign(const qQuat &in)", Method<static_cast<Q& (Q::*)(const Q&)>(&Q::operator=)>());
  // Lets scripts write v * q with the vector on the left. The methods registered on qQuat itself
  // take only quaternions.
  RegisterMethod(engine, "qVec3", "qVec3 opMul(const qQuat &in)",
                 Method<static_cast<V (V::*)(const Q&) const>(&V::operator*)>());
  RegisterMethod(engine, "qVec3", "qVec3 &opMulAssign(const qQuat &in)",
                 Method<static_cast<V& (V::*)(const Q&)>(&V::operator*=)>());
  RegisterMethod(engine, "qVec3", "qQuat ToQuaternion(void) const", Method<&V::ToQuaternion>());
  RegisterProperty(engine, T, "float x", offsetof(Q, x));
  RegisterProperty(engine, T, "float y", offsetof(Q, y));
  RegisterProperty(engine, T, "float z", offsetof(Q, z));
  RegisterProperty(engine, T, "float w", offsetof(Q, w));
  // A second conversion beside ToQuaternion, bound to its own native method, so the two script
  // names need not give the same result.
  RegisterMethod(engine, "qVec3", "qQuat ToQuat(void) const", Method<&V::ToQuat>());
}

// Arithmetic exists twice, for a float and for an angle on the right. The float forms use the
// wrappers above, which fix where the wrapping happens; the angle forms use the native operators,
// with opSubAssign going through its wrapper.
void RegisterAngle(asIScriptEngine* engine) {
  static constexpr const char* T = "qAngle";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(qenAngle), kMathFlags), T, T);
  using A = qenAngle;
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&AngleConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(float)", ObjFirst<&AngleConstructValue>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qAngle &in)", ObjFirst<&AngleCopy>());
  // A float and an angle operand map to two native overloads, and each cast picks the one that
  // matches its declaration.
  RegisterMethod(engine, T, "float Diff(const float) const", Method<static_cast<float (A::*)(float) const>(&A::Diff)>());
  RegisterMethod(engine, T, "float Diff(const qAngle &in) const",
                 Method<static_cast<float (A::*)(const A&) const>(&A::Diff)>());
  RegisterMethod(engine, T, "float Interpolate(const float, const float) const", Method<&A::Interpolate>());
  RegisterMethod(engine, T, "qAngle opAdd(const float) const", ObjFirst<&AngleAddFloat>());
  RegisterMethod(engine, T, "qAngle &opAddAssign(const float)", ObjFirst<&AngleAddAssignFloat>());
  RegisterMethod(engine, T, "qAngle opSub(const float) const", ObjFirst<&AngleSubFloat>());
  RegisterMethod(engine, T, "qAngle &opSubAssign(const float)", ObjFirst<&AngleSubAssignFloat>());
  RegisterMethod(engine, T, "qAngle opAdd(const qAngle &in) const",
                 Method<static_cast<A (A::*)(const A&) const>(&A::operator+)>());
  RegisterMethod(engine, T, "qAngle &opAddAssign(const qAngle &in)",
                 Method<static_cast<A& (A::*)(const A&)>(&A::operator+=)>());
  RegisterMethod(engine, T, "qAngle opSub(const qAngle &in) const",
                 Method<static_cast<A (A::*)(const A&) const>(&A::operator-)>());
  RegisterMethod(engine, T, "qAngle &opSubAssign(qAngle &in)", ObjFirst<&AngleSubAssign>());
  // Lets a script assign a plain number to an angle, through the native assignment from float.
  RegisterMethod(engine, T, "qAngle &opAssign(const float)", Method<static_cast<A& (A::*)(float)>(&A::operator=)>());
  RegisterMethod(engine, T, "qAngle &opAssign(const qAngle &in)",
                 Method<static_cast<A& (A::*)(const A&)>(&A::operator=)>());
  RegisterMethod(engine, T, "qAngle opNeg(void) const", Method<static_cast<A (A::*)() const>(&A::operator-)>());
  // The implicit conversion lets an angle stand where a float is expected, for example as the
  // argument of Math::Sin, by handing over Value().
  RegisterMethod(engine, T, "float opImplConv(void)", Method<&A::Value>());
}

// Has to follow RegisterVec3, because constructors and methods here take or return qVec3.
void RegisterPlane(asIScriptEngine* engine) {
  static constexpr const char* T = "qPlane";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(qenPlane), kMathFlags), T, T);
  using P = qenPlane;
  using V = qenVec3;
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&PlaneConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const float, const float, const float, const float)",
                    ObjFirst<&PlaneConstructValues>());
  // Three points, or a normal with a point, are told apart by the number of vectors.
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qVec3&in, const qVec3&in, const qVec3&in)",
                    ObjFirst<&PlaneConstructPoints>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qVec3&in, const qVec3&in)",
                    ObjFirst<&PlaneConstructNormalPoint>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qPlane &in)", ObjFirst<&PlaneCopy>());
  // Returns a reference into the plane and not a copy, so it is read-only for a const plane. The
  // overload below gives write access, and a change made through it goes straight into the plane's
  // memory.
  RegisterMethod(engine, T, "const qVec3 &Normal(void) const", Method<static_cast<const V& (P::*)() const>(&P::Normal)>());
  RegisterMethod(engine, T, "qVec3 &Normal(void)", Method<static_cast<V& (P::*)()>(&P::Normal)>());
  RegisterMethod(engine, T, "float Dot(const qVec3&in) const", Method<static_cast<float (P::*)(const V&) const>(&P::Dot)>());
  RegisterMethod(engine, T, "float Dot(const qPlane&in) const",
                 Method<static_cast<float (P::*)(const P&) const>(&P::Dot)>());
  RegisterMethod(engine, T, "float Distance(const qVec3&in) const", Method<&P::Distance>());
  RegisterMethod(engine, T, "float ToYaw(void) const", Method<&P::ToYaw>());
  RegisterMethod(engine, T, "bool IsFacing(const float) const", Method<&P::IsFacing>());
  // Declared to return an int and not the enum registered below, so a script compares the result
  // with the enum names as numbers.
  RegisterMethod(engine, T, "const int PointOnSide(const qVec3&in) const", Method<&P::PointOnSide>());

  // The values are written out as 0, 1 and 2 and do not follow the native side by themselves; a
  // change of the native numbering has to be repeated here.
  CheckRegistration(engine->RegisterEnum("EnumPlaneSide"), "EnumPlaneSide", "EnumPlaneSide");
  CheckRegistration(engine->RegisterEnumValue("EnumPlaneSide", "PSIDE_FRONT", 0), "EnumPlaneSide", "PSIDE_FRONT");
  CheckRegistration(engine->RegisterEnumValue("EnumPlaneSide", "PSIDE_BACK", 1), "EnumPlaneSide", "PSIDE_BACK");
  CheckRegistration(engine->RegisterEnumValue("EnumPlaneSide", "PSIDE_ON", 2), "EnumPlaneSide", "PSIDE_ON");
}

void RegisterMath(asIScriptEngine* engine) {
  // Applies to every global registered from here until it is reset at the end, so scripts write
  // Math::Sin and Math::pi.
  CheckRegistration(engine->SetDefaultNamespace("Math"), "Math", "namespace");
  RegisterFunction(engine, "float Sin(float)", Function<&Math::Sin>());
  RegisterFunction(engine, "float Cos(float)", Function<&Math::Cos>());
  RegisterFunction(engine, "float Tan(float)", Function<&Math::Tan>());
  RegisterFunction(engine, "float ATan2(float, float)", Function<&Math::ATan2>());
  RegisterFunction(engine, "float Fabs(float)", Function<&Math::Fabs>());
  RegisterFunction(engine, "float ACos(float)", Function<&Math::ACos>());
  // Uses the wrapper above, so a script's square root has the precision of InvSqrt: 16 * 0.25
  // gives 4.
  RegisterFunction(engine, "float Sqrt(float)", Function<&MathSqrt>());
  RegisterFunction(engine, "int Abs(int)", Function<&Math::Abs>());
  RegisterFunction(engine, "float Ceil(float)", Function<&Math::Ceil>());
  RegisterFunction(engine, "float Floor(float)", Function<&Math::Floor>());
  RegisterFunction(engine, "float Log(float)", Function<&Math::Log>());
  RegisterFunction(engine, "float Pow(float, float)", Function<&Math::Pow>());
  RegisterFunction(engine, "float Deg2Rad(float)", Function<&Math::Deg2Rad>());
  RegisterFunction(engine, "float Rad2Deg(float)", Function<&Math::Rad2Deg>());
  RegisterFunction(engine, "float InvSqrt(float)", Function<&Math::InvSqrt>());
  RegisterFunction(engine, "float IncMax(const float, const float, const float)", Function<&Math::IncMax>());
  RegisterFunction(engine, "int SysRand(void)", Function<&Math::SysRand>());
  RegisterFunction(engine, "int Rand(void)", Function<&Math::Rand>());
  // The declared return type has to match the native one in width, since the library reads the
  // result according to this declaration.
  RegisterFunction(engine, "uint8 RandByte(void)", Function<&Math::RandByte>());
  RegisterFunction(engine, "int RandMax(const int)", Function<&Math::RandMax>());
  RegisterFunction(engine, "float NLerp(const float, const float, const float)", Function<&Math::NLerp>());
  RegisterFunction(engine, "float Accelerate(const float, const float, const float)", Function<&Math::Accelerate>());
  RegisterFunction(engine, "float RandFloat(void)", Function<&Math::RandFloat>());
  RegisterFunction(engine, "float RandCFloat(void)", Function<&Math::RandCFloat>());
  RegisterFunction(engine, "float RandRange(const float, const float)", Function<&Math::RandRange>());
  {
    // Clamps the caller's value in place, so the native must read it.
    InOutReferenceScope inOut(engine);
    // The library accepts "&inout" on a primitive such as float only while unsafe references are
    // allowed. The braces end the scope right after this call, so later registrations and the
    // scripts themselves are handled under the previous setting.
    RegisterFunction(engine, "void Clamp(float &inout, const float, const float)", Function<&Math::Clamp>());
  }
  RegisterFunction(engine, "float Lerp(float, const float, const float)", Function<&Math::Lerp>());
  RegisterFunction(engine, "float CosTween(const float)", Function<&Math::CosTween>());
  RegisterFunction(engine, "float CosArc(const float)", Function<&Math::CosArc>());
  RegisterFunction(engine, "float SmoothStep(const float, const float, const float)", Function<&Math::SmoothStep>());
  RegisterFunction(engine, "float HermiteBlend(const float, const float, const float)", Function<&Math::HermiteBlend>());
  RegisterFunction(engine, "float Min(const float, const float)", Function<&Math::Min>());
  RegisterFunction(engine, "float Max(const float, const float)", Function<&Math::Max>());
  // Const: a script cannot write into the program's constants.
  CheckRegistration(engine->RegisterGlobalProperty("const float pi", const_cast<float*>(&kPi)), "Math", "pi");
  // The cast only satisfies the parameter type of the call; the const in the declaration is what
  // makes the compiler reject a script's assignment.
  CheckRegistration(engine->RegisterGlobalProperty("const qVec3 vecZero", const_cast<qenVec3*>(&kVecZero)), "Math",
                    "vecZero");
  // Back to the global namespace. Without this, whatever Init registers next, from RegisterSys to
  // the game's own delegates, would end up inside Math.
  CheckRegistration(engine->SetDefaultNamespace(""), "Math", "namespace");
}

}  // namespace qenScriptTypes
