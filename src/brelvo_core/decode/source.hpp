// What the decoders ask of a source of values. A source is a small adapter over one input
// form (JSON text, a JsonValue tree, plain Python objects in the Python module); the one
// driver (driver.hpp) runs over any of them, with a policy (Strict or GiveUp) deciding whether
// faults are composed. Every operation takes the policy and returns false (a count: -1) at a
// fault.
//
// The value at hand:
//   kind()                          what it is (JSON text: after whitespace)
//   null(p), boolean(p, b), number(p, n), text(p, s)    read it, of that kind
//   name(p, names, slot, text)      a string: its text and which of `names` it spells (-1: none)
//   skip(p)                         pass over it (a member a cell does not declare)
//   refuse(p, expected)             "invalid type: {}, expected {}" for it
//   refuse_with(p, make)            the same with a message of its own (make(description))
//   fault(p, make)                  a data fault about what has just been read
//   not_a_variant(p)                an enumeration given neither a string nor an object
//   variant_object(p, names, keys, slot)   the one-member object form of an enumeration
//   cell_rules()                    the same value under the rules of a cell's members
// Containers, through cursors:
//   Object(src).open(p); next(p, names, slot, key) -> 1 a member, 0 the end, -1 a fault;
//     colon(p); value(); fault(p, make) for the record; failed_inside(p) after a member's fault
//   Array(src, settle, from).open(p); next(p); value(); fault(p, make); failed_inside(p);
//     end_record(p, fields) after an array form's last field; size() where known
#pragma once

#include <cstdint>

namespace brelvo_core::decode {

// What the value at hand is. Other: a byte that starts no value or the end of JSON text, or
// a Python object the Python source does not take.
enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Other };

// What an array is to its decoder: a list of elements, or a record in array form. On JSON text
// they place a fault differently: a list after the comma that follows the failed element, a
// record at its closing bracket.
enum class Settle : std::uint8_t { List, Record };

}  // namespace brelvo_core::decode
