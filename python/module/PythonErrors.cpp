/*
 * Translates C++ failures into Python errors, for callers that hold the GIL. The exception class
 * sits in one global, which AddMalformedDemo must fill before a malformed demo can be reported.
 * SetErrorFromCurrentException sorts the exception in flight by type, while CheckDemoPath sets its
 * error without one. A Python call that fails on the way leaves its own error set instead.
 */
#include "PythonErrors.h"

#include "demomend/Demo.h"
#include "bitio/MalformedDemo.h"

#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace demomend::python
{
namespace
{
	PyObject* g_MalformedDemo = nullptr;

	PyObject* Optional(std::optional<uint64_t> value)
	{
		if (!value)
			Py_RETURN_NONE;
		return PyLong_FromUnsignedLongLong(*value);
	}

	template<typename T>
	std::optional<uint64_t> Widened(const std::optional<T>& value)
	{
		return value ? std::optional<uint64_t>(*value) : std::nullopt;
	}

	void SetMalformed(const MalformedDemo& malformed, const Demo* demo)
	{
		const std::string message = malformed.what();
		PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
		if (!text)
			return;
		PyObject* error = PyObject_CallOneArg(g_MalformedDemo, text);
		Py_DECREF(text);
		if (!error)
			return;
		const MalformedDemo::Location& where = malformed.Where();
		const std::string position = demo ? demo->FailurePosition() : std::string();
		const std::pair<const char*, PyObject*> attributes[] = {
			{ "command_index", Optional(where.m_Command) },
			{ "tick", Optional(Widened(where.m_Tick)) },
			{ "byte_offset", Optional(where.m_ByteOffset) },
			{ "message_kind", Optional(Widened(where.m_MessageKind)) },
			{ "message_index", Optional(Widened(where.m_MessageIndex)) },
			{ "bit_offset", Optional(where.m_BitOffset) },
			{ "position", PyUnicode_DecodeUTF8(position.data(), static_cast<Py_ssize_t>(position.size()), "replace") },
		};
		bool failed = false;
		for (const auto& [name, value] : attributes)
		{
			// After one failure the remaining sets are skipped, but the loop runs on so that each
			// value's reference is dropped. The failing call has already set a Python error.
			failed = failed || !value || PyObject_SetAttrString(error, name, value) != 0;
			Py_XDECREF(value);
		}
		if (!failed)
			PyErr_SetObject(g_MalformedDemo, error);
		Py_DECREF(error);
	}

	void SetOSError(const std::error_code& code, const char* what)
	{
		const bool errnoCode = code.category() == std::generic_category() || code.category() == std::system_category();
		// Given an errno first, OSError picks its subclass: ENOENT gives FileNotFoundError. Codes
		// of other categories are no errno values, so EIO stands in for them.
		PyObject* args = Py_BuildValue("(is)", errnoCode ? code.value() : EIO, what);
		if (!args)
			return;
		PyErr_SetObject(PyExc_OSError, args);
		Py_DECREF(args);
	}
}

void AddMalformedDemo(PyObject* module)
{
	g_MalformedDemo = PyErr_NewExceptionWithDoc("demomend.MalformedDemo",
		"The demo is broken: its data does not follow the format. The attributes say where: command_index, tick, "
		"byte_offset (of the command's type byte), message_kind, message_index and bit_offset (of a message of "
		"a packet; the bit in the packet's message data), each None where unknown, and position (the line that "
		"says it all).",
		PyExc_ValueError, nullptr);
	if (!g_MalformedDemo)
		throw pybind11::error_already_set();
	// PyModule_AddObject takes over a reference only when it succeeds: the extra one is for the
	// module, the first stays with the global.
	Py_INCREF(g_MalformedDemo);
	if (PyModule_AddObject(module, "MalformedDemo", g_MalformedDemo) != 0)
	{
		Py_DECREF(g_MalformedDemo);
		throw pybind11::error_already_set();
	}
}

void SetErrorFromCurrentException(const Demo* demo)
{
	// Rethrowing lets the handlers sort by type, so this must run inside a handler: with no
	// exception in flight, throw ends the program. system_error and bad_alloc must stand before
	// std::exception, their base.
	try
	{
		throw;
	}
	catch (pybind11::error_already_set& e)
	{
		e.restore();
	}
	catch (const MalformedDemo& e)
	{
		SetMalformed(e, demo);
	}
	catch (const std::system_error& e)
	{
		SetOSError(e.code(), e.what());
	}
	catch (const std::bad_alloc&)
	{
		PyErr_NoMemory();
	}
	catch (const std::exception& e)
	{
		// A fault of the library, not of the demo.
		PyErr_SetString(PyExc_RuntimeError, e.what());
	}
	catch (...)
	{
		PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
	}
}

bool CheckDemoPath(const std::filesystem::path& path)
{
	std::error_code ec;
	const std::filesystem::file_status status = std::filesystem::status(path, ec);
	int error = 0;
	// The type is tested before ec, as a missing file may set ec too. A path that runs through a
	// plain file is also not_found and gets ENOENT.
	if (status.type() == std::filesystem::file_type::not_found)
		error = ENOENT;
	else if (status.type() == std::filesystem::file_type::directory)
		error = EISDIR;
	else if (ec)
		error = ec.value();
	if (error == 0)
		return true;
	const std::string name = path.string();
	PyObject* args = Py_BuildValue("(iss)", error, std::strerror(error), name.c_str());
	if (args)
	{
		PyErr_SetObject(PyExc_OSError, args);
		Py_DECREF(args);
	}
	return false;
}
} // namespace demomend::python
