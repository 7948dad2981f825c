#pragma once

#include <Python.h>

#include <filesystem>

namespace demomend
{
class Demo;
}

namespace demomend::python
{
// Makes the exception class demomend.MalformedDemo (a ValueError) in the module.
void AddMalformedDemo(PyObject* module);

// In a handler: sets the Python error for the C++ exception in flight. A
// broken demo becomes MalformedDemo with where it broke (the attributes
// command_index, tick, byte_offset, message_kind, message_index,
// bit_offset, each None where unknown, and `position`, the line that says
// it), what the system refused an OSError of its errno (FileNotFoundError
// and so on), a lack of memory MemoryError, anything else RuntimeError.
// `demo` is the demo that ran, if any.
void SetErrorFromCurrentException(const Demo* demo);

// Raises FileNotFoundError or IsADirectoryError for a path that is no file,
// before a demo is opened; returns false with the error set.
bool CheckDemoPath(const std::filesystem::path& path);
} // namespace demomend::python
