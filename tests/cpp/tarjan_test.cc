/*
 * Exercises break_recursion, which finds reference cycles among the named types of a SchemaIR. For
 * each cycle it marks one field with recursion_break and wraps that field's type in a box. Small
 * helpers build complex and choice types. marked() walks every complex type, lists each marked
 * field as "type.field", and checks that the box wraps a named reference. Each case fills a fresh
 * IR, runs the pass once and compares the list, which comes out in the iteration order of
 * ir.types.
 */
#include "core/ir/tarjan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quorbin::core {
namespace {

// A single-valued field `name` referring to the type `target`.
IrField ref(std::string name, std::string target, uint64_t min_occurs = 1,
            std::optional<uint64_t> max_occurs = 1) {
  // The default bounds (min 1, max 1) make a required single field. Passing min 0 makes it
  // optional, and a max of nullopt or above 1 makes it a list.
  IrField f;
  f.name = f.xml_name = std::move(name);
  f.type = TypeRef::named({std::nullopt, std::move(target)});
  f.min_occurs = min_occurs;
  f.max_occurs = max_occurs;
  return f;
}

void add_complex(SchemaIR& ir, std::string name, std::vector<IrField> fields) {
  ComplexTypeDef t;
  t.name = std::move(name);
  t.fields = std::move(fields);
  ir.insert_type(std::move(t));
}

void add_choice(SchemaIR& ir, std::string name, std::vector<std::string> targets) {
  ChoiceDef c;
  c.name = std::move(name);
  for (std::string& t : targets)
    c.alternatives.push_back({t, t, std::nullopt, std::nullopt, TypeRef::named({std::nullopt, t})});
  ir.insert_type(std::move(c));
}

// Returns a mutable reference, so a case can rewrite a field's type after the type has been
// inserted, as the boxed case does.
IrField& field(SchemaIR& ir, const std::string& type, size_t i) {
  return ir.find_type({std::nullopt, type})->complex()->fields.at(i);
}

// "type.field" of every marked field, checking that each one is boxed around a named type.
std::vector<std::string> marked(SchemaIR& ir) {
  std::vector<std::string> out;
  for (auto& [name, def] : ir.types) {
    const ComplexTypeDef* t = def.complex();
    if (!t) continue;
    for (const IrField& f : t->fields) {
      if (f.recursion_break) {
        EXPECT_EQ(f.type.kind(), TypeRef::Kind::Boxed) << f.name;
        EXPECT_EQ(f.type.unboxed().kind(), TypeRef::Kind::Named) << f.name;
        out.push_back(name.local + "." + f.name);
      }
    }
  }
  return out;
}

using Names = std::vector<std::string>;

// From the expected lists: list fields, fields that are already boxed, and references to unknown
// types are never marked. Within a cycle, an optional single field (min 0, max exactly 1) is
// chosen over a required one. Only fields of complex types can be marked.
TEST(BreakRecursionTest, MarksOneFieldPerCycle) {
  struct Case {
    const char* what;
    void (*fill)(SchemaIR&);
    Names expected;
  };
  const Case cases[] = {
      {"optional self reference",
       [](SchemaIR& ir) { add_complex(ir, "T", {ref("v", "S"), ref("next", "T", 0)}); },
       {"T.next"}},
      {"list self reference stays",
       [](SchemaIR& ir) { add_complex(ir, "T", {ref("kids", "T", 0, std::nullopt)}); },
       {}},
      {"maxOccurs 2 is a list",
       [](SchemaIR& ir) { add_complex(ir, "T", {ref("kids", "T", 0, 2)}); },
       {}},
      // The search starts at A, so B is popped first and leads the component.
      {"two required fields: first member in component order",
       [](SchemaIR& ir) {
         add_complex(ir, "A", {ref("b", "B")});
         add_complex(ir, "B", {ref("a", "A")});
       },
       {"B.a"}},
      {"optional field wins over an earlier required one",
       [](SchemaIR& ir) {
         add_complex(ir, "A", {ref("b", "B")});
         add_complex(ir, "B", {ref("a", "A", 0)});
         add_complex(ir, "C", {ref("a", "A")});
       },
       {"B.a"}},
      {"optional needs maxOccurs exactly 1",
       [](SchemaIR& ir) {
         // The field "bs" has min 0 but max 0, so it is not an optional single field. The mark
         // therefore falls on B.a, exactly as it does with two required fields.
         add_complex(ir, "A", {ref("b", "B"), ref("bs", "B", 0, 0)});
         add_complex(ir, "B", {ref("a", "A")});
       },
       {"B.a"}},
      {"cycle through a choice type breaks on the complex type",
       [](SchemaIR& ir) {
         add_complex(ir, "T", {ref("choice", "TChoice")});
         add_choice(ir, "TChoice", {"T", "U"});
         add_complex(ir, "U", {});
       },
       {"T.choice"}},
      {"cycle of choices only cannot be broken",
       [](SchemaIR& ir) {
         add_choice(ir, "C1", {"C2"});
         add_choice(ir, "C2", {"C1"});
       },
       {}},
      // {A,B,C} first loses C.b; A and B still form a cycle, broken in the next iteration.
      {"nested cycles need a second iteration",
       [](SchemaIR& ir) {
         // Removing C.b leaves the smaller cycle A and B, which is why two fields end up marked.
         add_complex(ir, "A", {ref("b", "B")});
         add_complex(ir, "B", {ref("a", "A"), ref("c", "C")});
         add_complex(ir, "C", {ref("b", "B")});
       },
       {"B.a", "C.b"}},
      {"references to unknown types and boxed fields give no edge",
       [](SchemaIR& ir) {
         add_complex(ir, "T", {ref("x", "Missing"), ref("self", "T")});
         // Boxing T.self by hand removes the only edge that could close a cycle, and "Missing"
         // names no type. Nothing is marked.
         field(ir, "T", 1).type = TypeRef::boxed(field(ir, "T", 1).type);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchemaIR ir;
    c.fill(ir);
    break_recursion(ir);
    EXPECT_EQ(marked(ir), c.expected);
  }
}

// The 100000 types, each pointing to the next, form one single cycle, and the pass must mark
// exactly one field in it.
TEST(BreakRecursionTest, LongChainNeedsNoDeepRecursion) {
  constexpr int kTypes = 100000;
  SchemaIR ir;
  char name[16];
  char next[16];
  for (int i = 0; i < kTypes; ++i) {
    // "T%06d" writes seven characters and a NUL into the 16-byte buffers. (i + 1) % kTypes makes
    // the last type point back to T000000, which closes the cycle.
    std::snprintf(name, sizeof name, "T%06d", i);
    std::snprintf(next, sizeof next, "T%06d", (i + 1) % kTypes);
    add_complex(ir, name, {ref("next", next)});
  }
  break_recursion(ir);
  // The last type entered is popped first, so its field is the first candidate.
  EXPECT_EQ(marked(ir), Names{"T099999.next"});
}

}  // namespace
}  // namespace quorbin::core
