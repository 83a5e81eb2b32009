/*
 * Writes an instance Value tree as XML text under a schema, without recursion: InstanceWriter
 * keeps an explicit stack of Frames, one per open element, and run asks the top frame for its next
 * child. A Fields frame writes its simple children itself and hands back each complex or captured
 * child, which run opens by pushing a frame; a Capture frame walks the children of a free-form
 * captured element; Done closes the top element. A typed element's field values and content model
 * are checked before its start tag is written. Names come from an ElementNames over the optional
 * PrefixTable that serialize_value builds.
 */
#include "core/base/qname.h"
#include "core/serializer/serializer.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/parser/type_substitution.h"
#include "core/schema/content_pattern.h"
#include "core/schema/lexical.h"
#include "core/serializer/branch_lookup.h"
#include "core/serializer/element_names.h"
#include "core/serializer/value_checks.h"
#include "core/serializer/xml_writer.h"

namespace quorbin::core {

namespace {

using Position = Schema::Position;
using Namespace = std::optional<std::string>;

// The kind of a mixed-content item that stands for character data rather than an element.
constexpr std::string_view kTextKind = "#text";

[[nodiscard]] std::unexpected<CoreError> serialization_error(std::string message) {
  return fail(CoreError::serialization(std::move(message)));
}

[[nodiscard]] std::unexpected<CoreError> not_a_model() {
  return serialization_error("Expected Object or Record value for model");
}

// An engaged but empty `preferred` (no namespace) still wins over `fallback`; only a disengaged
// one falls back.
[[nodiscard]] const Namespace& either(const Namespace& preferred, const Namespace& fallback) {
  return preferred ? preferred : fallback;
}

// `object` must hold an Object; returns null for a missing key.
[[nodiscard]] const Value* entry(const Value& object, std::string_view key) {
  return object.as_object().find(key);
}

// What the top frame asks for next.
struct Child {
  // Done closes the top element; Complex opens a typed element; Capture opens a free-form element
  // from an Object holding qname, attributes, text and children.
  enum class Kind : uint8_t { Done, Complex, Capture };
  Kind kind = Kind::Done;
  // Borrowed from the value tree, which outlives the call.
  const Value* value = nullptr;
  const Schema* declared = nullptr;  // Complex: the declared type (null: take the Record's)
  TagName name;
};

// One open element. Frames are reused as the stack grows and shrinks, so their vectors keep
// their capacity and deep documents do no per-element allocation after warm-up.
struct Frame {
  enum class Mode : uint8_t { Fields, Capture };
  Mode mode = Mode::Fields;
  const Schema* schema = nullptr;  // Fields: the type written (after substitution)
  TagName name;
  std::vector<const Value*> values;  // Fields: per field, null when absent
  const TagName* names = nullptr;    // Fields: per field, its name as written
  size_t field = 0;                  // Fields: the next field
  size_t item = 0;                   // the next item of the current list
  const ValueList* items = nullptr;  // Fields: the mixed items; Capture: the children
  std::string_view default_namespace;  // Capture: the default namespace inside the element
  // Reset only for a frame whose type has a mixed-items list; push leaves it stale otherwise, and
  // it is not read then.
  BranchLookup branches;             // Fields: for the mixed items
};

// Only frames_[0, depth_) are live. Each loop step in run touches only the top frame, so a Frame
// reference must not be held across a push: growing frames_ can move the frames.
class InstanceWriter {
 public:
  // `table` is null with namespaces off; the writer borrows it and must not outlive it.
  InstanceWriter(std::optional<uint64_t> indent, const PrefixTable* table)
      : out_(indent), table_(table), names_(table) {}

  // Root first: open_complex pushes its frame (or writes nothing for an untyped Object, leaving
  // depth_ at zero), then the loop drives the stack until every opened element is closed.
  Result<std::string> run(std::string_view root_name, const Value& root, const Schema* schema) {
    if (auto ok = check_utf8(root_name); !ok) return fail(std::move(ok.error()));
    const Namespace& root_namespace = schema ? schema->namespace_uri() : kNoNamespace;
    if (auto ok = open_complex(name_for(root_name, root_namespace), root, schema, true); !ok)
      return fail(std::move(ok.error()));
    while (depth_ > 0) {
      // Re-indexed each pass rather than held, since the previous step may have pushed and
      // reallocated frames_.
      auto child = next_child(frames_[depth_ - 1]);
      if (!child) return fail(std::move(child.error()));
      Result<void> step;
      switch (child->kind) {
        // The top element has no more children: its end tag closes the element whose start tag its
        // opener wrote.
        case Child::Kind::Done:
          out_.end_tag(frames_[depth_ - 1].name);
          --depth_;
          break;
        case Child::Kind::Complex:
          step = open_complex(child->name, *child->value, child->declared, false);
          break;
        // Only Objects are returned as Capture children, so as_object holds.
        case Child::Kind::Capture: step = open_capture(child->value->as_object()); break;
      }
      if (!step) return fail(std::move(step.error()));
    }
    return out_.take();
  }

 private:
  // Disengaged: the root namespace when no schema is given.
  static inline const Namespace kNoNamespace;

  [[nodiscard]] TagName name_for(std::string_view stored, const Namespace& namespace_uri) const {
    return names_.name_for(stored, namespace_uri);
  }

  const TypeInfo& type_info(const Schema& schema) { return names_.type_info(schema); }

  // Resets every field that the openers read before setting; values, names and branches keep their
  // storage and are overwritten by open_complex, default_namespace by open_capture.
  Frame& push(Frame::Mode mode, const Schema* schema, TagName name) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.mode = mode;
    frame.schema = schema;
    frame.name = name;
    frame.field = 0;
    frame.item = 0;
    frame.items = nullptr;
    return frame;
  }

  // The text of an Int, Float or Bool, valid until the next call.
  std::string_view number_text(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Bool: return value.as_bool() ? "true" : "false";
      case Value::Kind::Int: {
        // digits_ holds the integer's decimal text; to_chars writes no terminator, so the view's
        // length comes from the returned end pointer.
        const auto end = std::to_chars(digits_, digits_ + sizeof digits_, value.as_int()).ptr;
        return std::string_view(digits_, static_cast<size_t>(end - digits_));
      }
      default:
        scratch_.clear();
        write_float(value.as_float(), scratch_);
        return scratch_;
    }
  }

  // The text to write for `value`, or none when it has no text form. A String is borrowed; any
  // other scalar is rendered into scratch_, valid until the next call. With a constrained
  // `type` the text is read back first and its error returned.
  Result<std::optional<std::string_view>> text_of(const Value& value, const SimpleType* type,
                                                  std::string_view field) {
    // The String case avoids a copy; everything else goes through write_scalar, whose false result
    // means no text form (none returned, nothing checked).
    std::string_view text;
    const bool is_string = value.is(Value::Kind::String);
    if (is_string) {
      text = value.as_string();
    } else {
      scratch_.clear();
      if (!write_scalar(value, scratch_)) return std::optional<std::string_view>();
      text = scratch_;
    }
    // check_scalar_text is told whether the text is a String or a List rendering, as opposed to a
    // number-like rendering of another scalar.
    const bool encoded = is_string || value.is(Value::Kind::List);
    if (auto ok = check_scalar_text(text, type, field, encoded); !ok)
      return fail(std::move(ok.error()));
    return std::optional<std::string_view>(text);
  }

  // A simple-typed element: start tag, text, end tag, even for an empty text. Nothing for a
  // value without text form.
  Result<void> write_simple_element(const TagName& name, const Value& value,
                                    const SimpleType* type, std::string_view field) {
    // Numbers and Strings go straight to write_scalar_element, which checks before writing; other
    // kinds need text_of to render them first.
    if (is_plain_number(value))
      return write_scalar_element(out_, name, number_text(value), true, type, field);
    if (value.is(Value::Kind::String))
      return write_scalar_element(out_, name, value.as_string(), false, type, field);
    auto text = text_of(value, type, field);
    if (!text) return fail(std::move(text.error()));
    if (*text) out_.element(name, **text);
    return {};
  }

  // Checks run after push but before open_tag: on failure the caller aborts the whole call, so the
  // pushed frame never gets an end tag and no partial start tag is written.
  Result<void> open_complex(TagName name, const Value& value, const Schema* declared,
                            bool root) {
    const bool is_record = value.is(Value::Kind::Record);
    if (!is_record && !value.is(Value::Kind::Object)) return not_a_model();
    const Schema* schema = declared;
    bool substituted = false;
    // A Record whose type derives from the declared one is written under its own type, flagged so
    // that xsi:type names it; a Record of the declared type itself, or of an unrelated one, is
    // written under the declared type.
    if (is_record) {
      const Schema& actual = value.as_record().type();
      if (!schema) {
        schema = &actual;  // a back reference whose type is gone: the record knows its own
      } else if (schema->is_derivation(actual)) {
        schema = &actual;
        substituted = true;
      }
    }
    // Nothing is written and no frame pushed, so the parent simply continues with its next child.
    if (!schema) return {};  // an Object with no type to write it with

    // frame.names points into the TypeInfo held by names_, whose unordered_map keeps it at a
    // stable address while other types are added.
    Frame& frame = push(Frame::Mode::Fields, schema, name);
    const TypeInfo& info = type_info(*schema);
    frame.names = info.names.data();
    resolve_values(frame, value);
    const ValueList* mixed = mixed_items(frame);
    if (mixed) frame.branches.reset(*schema->mixed_branches(), *mixed);

    // has_checks is false when the type has no fixed-value or token-list field, which skips this
    // pass.
    if (info.has_checks) {
      if (auto ok = check_field_values(*schema, frame.values); !ok) return ok;
    }
    if (auto ok = check_content(frame, mixed); !ok) return ok;

    // Order on the start tag: namespace declarations (root only), schema and free attributes, then
    // xsi:type; the text field follows the start tag and precedes every child element.
    out_.open_tag(name);
    if (root && table_) write_namespace_declarations(out_, *table_);
    if (info.has_attributes) {
      if (auto ok = write_attributes(frame); !ok) return ok;
    }
    if (substituted) {
      if (auto ok = write_xsi_type(out_, names_, *schema, scratch_); !ok) return ok;
    }
    out_.close_start_tag();
    if (auto ok = write_text_field(frame); !ok) return ok;

    // Set last so that next_field_child sees the mixed items only once the element is fully
    // opened.
    frame.items = mixed;
    return {};
  }

  // Record slots are matched to fields by position, Object entries by field name; a field past the
  // Record's last slot stays absent (null).
  void resolve_values(Frame& frame, const Value& value) {
    const auto& fields = frame.schema->fields();
    frame.values.assign(fields.size(), nullptr);
    if (value.is(Value::Kind::Record)) {
      const Record& record = value.as_record();
      const size_t n = std::min(fields.size(), record.size());
      for (size_t i = 0; i < n; ++i)
        if (const auto& slot = record.slot(i)) frame.values[i] = &*slot;
    } else {
      for (size_t i = 0; i < fields.size(); ++i)
        frame.values[i] = entry(value, fields[i].name);
    }
  }

  // The items of a mixed type's mixed-items field, when it holds a non-empty List.
  static const ValueList* mixed_items(const Frame& frame) {
    // Null when the type is not mixed, the position is out of range, or the value is absent, not a
    // List, or an empty List.
    if (!frame.schema->mixed_branches()) return nullptr;
    const Position position = frame.schema->mixed_items();
    if (position >= frame.values.size()) return nullptr;
    const Value* value = frame.values[position];
    if (!value || !value->is(Value::Kind::List) || value->as_list().empty()) return nullptr;
    return &value->as_list();
  }

  Result<void> check_content(const Frame& frame, const ValueList* mixed) {
    // Per field, the occurrences the content model sees: 0 for absent, or null and not nillable; a
    // List's size for a repeated field, nulls included; 1 otherwise, so a nil counts as one
    // occurrence.
    const auto occurrences = [&](size_t i) -> size_t {
      const Field& field = frame.schema->field(static_cast<Position>(i));
      const Value* value = frame.values[i];
      if (!value || (value->is_null() && !field.nillable)) return 0;
      if (field.type.kind() == FieldType::Kind::Repeated && value->is(Value::Kind::List))
        return value->as_list().size();
      return 1;
    };
    // tokens_ is reused across elements; the callback appends the mixed items' element tokens
    // after the fields'.
    return check_children(*frame.schema, tokens_, occurrences, [&](std::string&) {
      if (mixed) append_branch_tokens(frame, *mixed);
    });
  }

  // Malformed items are skipped here rather than rejected; next_mixed_child reports them when the
  // items are written. Text items contribute no token.
  void append_branch_tokens(const Frame& frame, const ValueList& items) {
    for (const Value& item : items) {
      if (!item.is(Value::Kind::Object)) continue;
      const Value* kind = entry(item, "kind");
      if (!kind || !kind->is(Value::Kind::String)) continue;
      const MixedBranch* branch = frame.branches.find(kind->as_string());
      if (!branch || branch->name == kTextKind) continue;
      if (branch->name == MixedBranch::kWildcardName) {
        append_capture_token(item);
        continue;
      }
      std::optional<std::string_view> ns;
      if (branch->namespace_uri) ns = *branch->namespace_uri;
      append_child_token(tokens_, ns, branch->name);
    }
  }

  // A captured element's name is already written as a token is: "{namespace}local" or "local".
  void append_capture_token(const Value& item) {
    const Value* value = entry(item, "value");
    const Value* qname = value && value->is(Value::Kind::Object) ? entry(*value, "qname") : nullptr;
    if (!qname || !qname->is(Value::Kind::String)) return;
    tokens_.append(qname->as_string()).push_back(';');
  }

  // Writes in field order; absent and null values write nothing.
  Result<void> write_attributes(const Frame& frame) {
    const auto& fields = frame.schema->fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      const Value* value = frame.values[i];
      if (!value || value->is_null()) continue;
      const Field& field = fields[i];
      if (field.kind == FieldKind::Attribute) {
        const SimpleType* type =
            field.type.kind() == FieldType::Kind::Simple ? &field.type.simple_type() : nullptr;
        // For a number `text` is not needed: write_scalar_attribute checks it against `type` and
        // writes it.
        if (is_plain_number(*value)) {
          if (auto ok = write_scalar_attribute(out_, frame.names[i], number_text(*value), true,
                                               type, field.name);
              !ok)
            return ok;
          continue;
        }
        auto text = text_of(*value, type, field.name);
        if (!text) return fail(std::move(text.error()));
        if (*text) out_.attribute(frame.names[i], **text);
      } else if (field.kind == FieldKind::Attributes && value->is(Value::Kind::Object)) {
        if (auto ok = write_sorted_attributes(value->as_object()); !ok) return ok;
      }
    }
    return {};
  }

  // Entries of a free-form attribute map, by key in byte order. A "{namespace}local" key is
  // written under the table's prefix for the namespace, else under one declared on this tag;
  // any other key is written as it is.
  Result<void> write_sorted_attributes(const Object& attributes) {
    // Byte order of keys makes the output independent of the map's own order, e.g. keys "b", "a"
    // are written as a then b.
    sorted_.clear();
    for (const Object::Entry& e : attributes) sorted_.push_back(&e);
    std::sort(sorted_.begin(), sorted_.end(),
              [](const Object::Entry* a, const Object::Entry* b) { return a->first < b->first; });
    // Prefixes declared for free attributes are scoped to this one start tag.
    declared_here_.clear();
    for (const Object::Entry* e : sorted_) {
      if (auto ok = check_utf8(e->first); !ok) return ok;
      auto text = text_of(e->second, nullptr, e->first);
      if (!text) return fail(std::move(text.error()));
      // free_attribute_name may write an xmlns declaration first, so the declaration precedes the
      // attribute that uses it.
      if (*text) out_.attribute(free_attribute_name(e->first), **text);
    }
    return {};
  }

  [[nodiscard]] bool declared_prefix(std::string_view prefix) const {
    return std::any_of(declared_here_.begin(), declared_here_.end(),
                       [&](const auto& pair) { return pair.first == prefix; });
  }

  // Prefix choice for "{ns}local": "xml" for the XML namespace, then the table's non-empty prefix
  // for ns, then one already declared on this tag, else a new one declared here.
  TagName free_attribute_name(std::string_view key) {
    const size_t close = key.find('}');
    // A key without a leading "{" or without a closing "}" is written verbatim.
    if (!key.starts_with('{') || close == std::string_view::npos) return TagName(key);
    const std::string_view ns = key.substr(1, close - 1);
    const std::string_view local = key.substr(close + 1);
    if (ns == kXmlNamespace) return TagName("xml", local);
    if (const std::string* prefix = table_ ? table_->attribute_prefix_of(ns) : nullptr)
      return TagName(*prefix, local);
    for (const auto& [prefix, uri] : declared_here_)
      if (uri == ns) return TagName(prefix, local);
    // Starts at the count of prefixes declared on this tag and skips any the table or this tag
    // already uses: with ns0 declared and the table holding ns1, the next new prefix is ns2.
    std::string prefix;
    for (size_t n = declared_here_.size();; ++n) {
      prefix = "ns" + std::to_string(n);
      if (!(table_ && table_->uses_prefix(prefix)) && !declared_prefix(prefix)) break;
    }
    declared_here_.emplace_back(std::move(prefix), std::string(ns));
    // Declared on the current start tag, so it is in scope for this attribute only.
    out_.attribute(TagName("xmlns", declared_here_.back().first), ns);
    return TagName(declared_here_.back().first, local);
  }

  void write_nil(const TagName& name) { core::write_nil(out_, table_, name); }

  // Writes the type's text-field content right after the start tag; an absent value writes
  // nothing.
  Result<void> write_text_field(const Frame& frame) {
    const auto position = frame.schema->text_field();
    if (!position) return {};
    const Value* value = frame.values[*position];
    if (!value) return {};
    const Field& field = frame.schema->field(*position);
    const SimpleType* type = occurrence_type(field.type);
    // A repeating text field holds one occurrence per item: its items are checked one by one,
    // not the joined text.
    const bool per_item = field.type.kind() == FieldType::Kind::Repeated &&
                          value->is(Value::Kind::List);
    // `whole` stays true only if every item has a text form; then the list is rendered as one
    // text, with the type check already done per item and so skipped on the whole.
    bool whole = true;
    if (per_item) {
      for (const Value& item : value->as_list()) {
        auto text = text_of(item, type, field.name);
        if (!text) return fail(std::move(text.error()));
        whole &= text->has_value();
      }
    }
    // Empty text writes nothing, so the element stays empty rather than gaining an empty text
    // node.
    if (whole) {
      auto text = text_of(*value, per_item ? nullptr : type, field.name);
      if (!text) return fail(std::move(text.error()));
      if (*text) {
        if (!(*text)->empty()) out_.text(**text);
        return {};
      }
    }
    // Fallback when some item, or the non-List value itself, has no text form: a List writes each
    // item's text one after another, skipping those without text form; a non-List writes nothing.
    if (!value->is(Value::Kind::List)) return {};
    for (const Value& item : value->as_list()) {
      auto text = text_of(item, type, field.name);
      if (!text) return fail(std::move(text.error()));
      if (*text && !(*text)->empty()) out_.text(**text);
    }
    return {};
  }

  // Writes the captured element's start tag, attributes and text, and pushes a Capture frame only
  // when it has children; without children it is closed at once.
  Result<void> open_capture(const Object& capture) {
    const Value* qname = capture.find("qname");
    // A capture without a string qname writes nothing at all.
    if (!qname || !qname->is(Value::Kind::String)) return {};
    const std::string_view q = qname->as_string();
    if (auto ok = check_utf8(q); !ok) return ok;
    TagName name(q);
    // Captured elements change the default namespace for their descendants; a name without
    // namespace must then undeclare it, and one in the table's default namespace redeclare it.
    const std::string_view inherited = default_namespace_in_scope();
    // in_scope is the default namespace its children inherit; declare is set only when the start
    // tag must carry xmlns="...".
    std::string_view in_scope = inherited;
    std::optional<std::string_view> declare;
    if (q.starts_with('{')) {
      if (const size_t close = q.find('}'); close != std::string_view::npos) {
        const std::string_view ns = q.substr(1, close - 1);
        const std::string_view local = q.substr(close + 1);
        const std::string* prefix = table_ ? table_->prefix_of(ns) : nullptr;
        name = prefix ? TagName(*prefix, local) : TagName(local);
        // A namespace the table lacks is written unprefixed with its own default declaration;
        // under the table's empty prefix it is redeclared only when the inherited default differs.
        // E.g. table default urn:d, inherited urn:d, qname "{urn:d}x" writes <x> with no
        // declaration.
        if (!prefix || (prefix->empty() && inherited != ns)) declare = in_scope = ns;
      }
    } else if (!inherited.empty()) {
      declare = in_scope = std::string_view();
    }
    out_.open_tag(name);
    if (declare) out_.attribute(TagName("xmlns"), *declare);
    if (const Value* attributes = capture.find("attributes");
        attributes && attributes->is(Value::Kind::Object)) {
      if (auto ok = write_sorted_attributes(attributes->as_object()); !ok) return ok;
    }
    out_.close_start_tag();
    if (const Value* text = capture.find("text"); text && text->is(Value::Kind::String)) {
      if (auto ok = check_utf8(text->as_string()); !ok) return ok;
      if (!text->as_string().empty()) out_.text(text->as_string());
    }
    const Value* children = capture.find("children");
    // The children's end tag is written by run once this frame reports Done.
    if (children && children->is(Value::Kind::List) && !children->as_list().empty()) {
      Frame& frame = push(Frame::Mode::Capture, nullptr, name);
      frame.items = &children->as_list();
      frame.default_namespace = in_scope;
    } else {
      out_.end_tag(name);
    }
    return {};
  }

  // The default namespace where the next captured element goes: its parent capture's, else the
  // root's. Schema elements never change it, as the table binds no default namespace when some
  // element is in no namespace.
  [[nodiscard]] std::string_view default_namespace_in_scope() const {
    // Called before the capture's own push, so the top frame is its parent; depth_ is at least
    // one, since every capture is a child of an open frame.
    const Frame& parent = frames_[depth_ - 1];
    if (parent.mode == Frame::Mode::Capture) return parent.default_namespace;
    const std::string* uri = table_ ? table_->default_namespace() : nullptr;
    return uri ? std::string_view(*uri) : std::string_view();
  }

  // A Capture frame returns its Object children one at a time and skips any other values.
  Result<Child> next_child(Frame& frame) {
    switch (frame.mode) {
      case Frame::Mode::Fields: return next_field_child(frame);
      case Frame::Mode::Capture: break;
    }
    const ValueList& children = *frame.items;
    while (frame.item < children.size()) {
      const Value& child = children[frame.item++];
      if (child.is(Value::Kind::Object)) return Child{Child::Kind::Capture, &child};
    }
    return Child{};
  }

  // The child element of a complex field (or of one item of a repeated one).
  Child complex_child(const Frame& frame, const FieldType& type, const Value& value) const {
    // The field's precomputed name is used whenever the declared type exists; an Object without
    // one is then skipped by open_complex.
    const Schema* declared = type.complex_schema();
    if (declared || !value.is(Value::Kind::Record))
      return Child{Child::Kind::Complex, &value, declared, frame.names[frame.field]};
    // A back reference whose type is gone: the record's own type stands in for it.
    const Field& field = frame.schema->field(static_cast<Position>(frame.field));
    return Child{Child::Kind::Complex, &value, nullptr,
                 name_for(field.xml_name, either(field.namespace_uri,
                                                 value.as_record().type().namespace_uri()))};
  }

  // Writes the simple children of the top element up to its next complex or captured child,
  // which it returns for the caller to open; Done after the last one.
  Result<Child> next_field_child(Frame& frame) {
    // frame.field and frame.item keep the position across calls: a returned child leaves
    // frame.field unchanged, so the next call resumes inside the same field, and frame.item is
    // reset only on moving to the next field.
    const Schema& schema = *frame.schema;
    const auto& fields = schema.fields();
    const bool has_items = schema.mixed_branches().has_value();
    // Mixed content is its items alone; element-only items sit among the other children.
    const bool items_only = has_items && !schema.items_element_only();
    // When returning a child, frame.item has already moved past it; e.g. a single complex field
    // returns at item 0, and the next call finds item 1 and moves on.
    for (; frame.field < fields.size(); ++frame.field, frame.item = 0) {
      if (has_items && frame.field == schema.mixed_items()) {
        // No mixed items (none, or an empty list): the items field writes nothing.
        if (!frame.items) continue;
        auto child = next_mixed_child(frame);
        if (!child || child->kind != Child::Kind::Done) return child;
        continue;
      }
      const Value* value = frame.values[frame.field];
      // In mixed content the elements come only from the items, so the other fields write no child
      // elements; attributes and text were already written by open_complex.
      if (!value || items_only) continue;
      const Field& field = fields[frame.field];
      // A null writes an xsi:nil element only for a nillable Element field; otherwise nothing.
      if (value->is_null()) {
        if (field.nillable && field.kind == FieldKind::Element) write_nil(frame.names[frame.field]);
        continue;
      }
      // A wildcard holding one Object yields one capture; a List yields each Object item in turn,
      // skipping others.
      if (field.kind == FieldKind::Wildcard) {
        if (value->is(Value::Kind::Object)) {
          if (frame.item++ == 0) return Child{Child::Kind::Capture, value};
        } else if (value->is(Value::Kind::List)) {
          const ValueList& list = value->as_list();
          while (frame.item < list.size()) {
            const Value& item = list[frame.item++];
            if (item.is(Value::Kind::Object)) return Child{Child::Kind::Capture, &item};
          }
        }
        continue;
      }
      // Attribute, Attributes and Text fields were written on the start tag by open_complex.
      if (field.kind != FieldKind::Element) continue;
      const FieldType& type = field.type;
      switch (type.kind()) {
        case FieldType::Kind::Simple:
          if (auto ok = write_simple_element(frame.names[frame.field], *value,
                                             &type.simple_type(), field.name);
              !ok)
            return fail(std::move(ok.error()));
          break;
        case FieldType::Kind::Complex:
          if (frame.item++ == 0) return complex_child(frame, type, *value);
          break;
        case FieldType::Kind::Repeated: {
          if (!value->is(Value::Kind::List)) break;
          const ValueList& list = value->as_list();
          const FieldType& item_type = type.item();
          // Leading null items at the current position are written as nil when the field is
          // nillable; then one item is returned and the next call resumes after it.
          if (item_type.kind() == FieldType::Kind::Complex) {
            for (; field.nillable && frame.item < list.size() && list[frame.item].is_null();
                 ++frame.item)
              write_nil(frame.names[frame.field]);
            if (frame.item < list.size())
              return complex_child(frame, item_type, list[frame.item++]);
          } else if (item_type.kind() == FieldType::Kind::Simple) {
            const TagName& name = frame.names[frame.field];
            // Simple items are all written in this one call, since none needs a frame: nulls as
            // nil when nillable, else skipped.
            for (const Value& item : list) {
              if (item.is_null()) {
                if (field.nillable) write_nil(name);
                continue;
              }
              if (auto ok = write_simple_element(name, item, &item_type.simple_type(), field.name);
                  !ok)
                return fail(std::move(ok.error()));
            }
          }
          break;
        }
      }
    }
    return Child{};
  }

  // Mixed text must be a String; it is checked as UTF-8 before being written.
  Result<void> write_mixed_text(const Value& value) {
    if (!value.is(Value::Kind::String))
      return serialization_error("Mixed text item must be a string");
    if (auto ok = check_utf8(value.as_string()); !ok) return ok;
    out_.text(value.as_string());
    return {};
  }

  // Resumes at frame.item; writes text and simple items inline and returns at the first complex or
  // captured item, or Done at the end of the list.
  Result<Child> next_mixed_child(Frame& frame) {
    const ValueList& items = *frame.items;
    while (frame.item < items.size()) {
      const Value& item = items[frame.item++];
      const Value* kind = item.is(Value::Kind::Object) ? entry(item, "kind") : nullptr;
      // Unlike append_branch_tokens, malformed items fail the call here.
      if (!kind || !kind->is(Value::Kind::String))
        return serialization_error("Mixed content item has no kind");
      const Value* value = entry(item, "value");
      if (!value) return serialization_error("Mixed content item has no value");
      const std::string& k = kind->as_string();
      // The "#text" kind needs no branch; any other kind must name a branch of the type.
      const MixedBranch* branch = k == kTextKind ? nullptr : frame.branches.find(k);
      if (k != kTextKind && !branch)
        return serialization_error("Unknown mixed content kind: " + k);
      // A branch that stands for character data writes text, never an element named "#text".
      if (!branch || branch->name == kTextKind) {
        if (auto ok = write_mixed_text(*value); !ok) return fail(std::move(ok.error()));
        continue;
      }
      // A wildcard branch's value must be the capture Object itself.
      if (branch->name == MixedBranch::kWildcardName) {
        if (!value->is(Value::Kind::Object))
          return serialization_error("Invalid mixed content value for " + k);
        return Child{Child::Kind::Capture, value};
      }
      const TagName name = name_for(branch->name, either(branch->namespace_uri,
                                                         frame.schema->namespace_uri()));
      switch (branch->type.kind()) {
        case FieldType::Kind::Simple: {
          // A null simple branch value writes an empty element.
          if (value->is_null()) {
            out_.empty_tag(name);
            break;
          }
          auto text = text_of(*value, &branch->type.simple_type(), branch->kind);
          if (!text) return fail(std::move(text.error()));
          // A value with no text form, such as an Object, cannot be a simple branch's content.
          if (!*text) return serialization_error("Invalid mixed content value for " + k);
          out_.element(name, **text);
          break;
        }
        case FieldType::Kind::Repeated:
          return serialization_error("Nested lists are invalid mixed content branches");
        case FieldType::Kind::Complex:
          return Child{Child::Kind::Complex, value, branch->type.complex_schema(), name};
      }
    }
    return Child{};
  }

  // out_ accumulates the document; table_ is null with namespaces off; names_ caches per-type
  // names for frames; scratch_ is shared by number_text, text_of and write_xsi_type, so a view
  // into it is valid only until the next of those calls.
  XmlWriter out_;
  const PrefixTable* table_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
  ElementNames names_;
  std::string scratch_;
  // Holds the integer text written by number_text.
  char digits_[24];
  std::string tokens_;
  // Reused by write_sorted_attributes so each call does not allocate anew.
  std::vector<const Object::Entry*> sorted_;
  // Prefixes declared on the tag being written for its free attributes' namespaces.
  std::vector<std::pair<std::string, std::string>> declared_here_;
};

}  // namespace

// Without namespaces, or without a schema, no prefix table is built and names are written as
// stored; a failed table build (invalid UTF-8 in ns_map) ends the call before anything is written.
Result<std::string> serialize_value(std::string_view root_name, const Value& root,
                                    const SchemaRef& schema, std::optional<uint64_t> indent,
                                    bool namespaces, const NamespaceMap& ns_map) {
  // The only exceptions possible are from growing strings: an output (or an indentation width)
  // beyond what memory holds. They end the call like any other failure.
  try {
    std::optional<PrefixTable> table;
    // The table lives in this scope and the writer only borrows it, so it outlives the writer.
    if (namespaces && schema) {
      auto built = PrefixTable::build(*schema, ns_map);
      if (!built) return fail(std::move(built.error()));
      table = std::move(*built);
    }
    InstanceWriter writer(indent, table ? &*table : nullptr);
    return writer.run(root_name, root, schema.get());
  } catch (const std::bad_alloc&) {
    return serialization_error("output too large for memory");
  } catch (const std::length_error&) {
    return serialization_error("output too large for memory");
  }
}

}  // namespace quorbin::core
