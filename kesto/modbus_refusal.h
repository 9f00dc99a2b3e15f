// What the library says when a Modbus module refuses a request: the function's name, and what
// the exception means for the board line and what to change in it.
#pragma once

#include "modbus_map.h"
#include "modbus_request.h"

#include <cstdint>
#include <string>

// "write multiple coils" for function 15.
const char *kesto_modbus_function_name(uint8_t function);

// The name kesto.h gives an exception's status, without its "Modbus exception: ": "illegal data
// address" for code 2, "exception 12" for a code it has no name for.
std::string kesto_modbus_exception_name(int code);

// What a module's exception reply to the request means and what to change, for stderr after
// "kesto: LABEL ": "unit 3 refuses function 15 (write multiple coils); try write=single".
std::string kesto_modbus_refusal(const kesto_modbus_map &map, unsigned unit,
                                 const kesto_modbus_request &r, int code);
