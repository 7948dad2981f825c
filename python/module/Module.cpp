// The extension demomend._demomend: records of a demo's export, the tool's
// repair, and the error a broken demo raises. demomend/__init__.py builds
// the tables on it.

#include "PythonErrors.h"
#include "QuietConsole.h"
#include "RecordReader.h"

#include "driver/ReplaceFileContents.h"
#include "driver/TemporaryFile.h"
#include "export/ExportKinds.h"
#include "world/MessageVerifier.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace demomend::python
{
namespace
{
	// The kinds without a choice: those the tool's export writes without
	// --export-only.
	ExportKinds DefaultKinds()
	{
		return ExportKinds::Default();
	}

	// Index i holds the name of ExportKind(i). The module's setup relies on this order when it
	// pairs names[i] with kind i for _DEFAULT_KINDS.
	std::vector<std::string> KindNames()
	{
		std::vector<std::string> names;
		for (unsigned i = 0; i < ExportKindCount; ++i)
			names.emplace_back(ExportKindName(ExportKind(i)));
		return names;
	}

	// None, a kind's name, names separated by commas (as --export-only
	// takes them) or an iterable of names.
	ExportKinds ParseKinds(const py::object& kinds)
	{
		if (kinds.is_none())
			return DefaultKinds();
		std::string list;
		if (py::isinstance<py::str>(kinds))
			list = kinds.cast<std::string>();
		else
		{
			// A value that cannot be iterated, such as a number, raises Python's TypeError from
			// the loop itself.
			for (const py::handle& kind : kinds)
			{
				if (!py::isinstance<py::str>(kind))
					throw py::type_error("kinds are given by their names, as str");
				// Names are joined with commas so that both forms go through the one parser: ["a",
				// "b"] becomes "a,b". An element that holds a comma itself therefore counts as
				// several names.
				list += (list.empty() ? "" : ",") + kind.cast<std::string>();
			}
		}
		std::string unknown;
		if (const std::optional<ExportKinds> parsed = ExportKinds::Parse(list, unknown))
			return *parsed;
		std::string known;
		for (const std::string& name : KindNames())
			known += (known.empty() ? "" : ", ") + name;
		// An empty string and an empty iterable both give an empty list, for which there is no
		// unknown name to quote, so the message differs.
		if (list.empty())
			throw py::value_error("no export kind given; the kinds are: " + known);
		throw py::value_error("unknown export kind '" + unknown + "'; the kinds are: " + known);
	}

	// An iterator over the records of one demo.
	class Records
	{
	public:
		// Kinds are parsed before the path is checked, so with both wrong the error is about the
		// kinds. Both raise here, when the object is made, and not at the first record.
		Records(const std::filesystem::path& path, const py::object& kinds, bool flat)
		{
			const ExportKinds parsed = ParseKinds(kinds);
			if (!CheckDemoPath(path))
				throw py::error_already_set();
			try
			{
				m_Reader = std::make_unique<RecordReader>(path, parsed, flat);
			}
			catch (...)
			{
				// No demo can be passed along, since the reader that would own it was not
				// constructed.
				SetErrorFromCurrentException(nullptr);
				throw py::error_already_set();
			}
		}

		// Gives the next record or raises. The reader's presence is the state: it is dropped at
		// the end of the demo, on a failure of the pass and by Close(), and each later call then
		// raises StopIteration, as Python expects of an iterator.
		py::object Next()
		{
			// The pass steps without the GIL: another thread must not step
			// it at the same time.
			if (m_Busy)
				throw py::value_error("the records are being read by another thread");
			if (!m_Reader)
				throw py::stop_iteration();
			PyObject* record = nullptr;
			// The flag is tested and set while the GIL is held, so two threads cannot both get
			// past the test above. Each way out of the step must clear it, or Next() and Close()
			// would refuse for good.
			m_Busy = true;
			try
			{
				record = m_Reader->Next();
				m_Busy = false;
			}
			catch (...)
			{
				m_Busy = false;
				// The error is made from the demo that the reader owns, so this has to come before
				// the reset.
				SetErrorFromCurrentException(&m_Reader->GetDemo());
				m_Reader.reset();
				throw py::error_already_set();
			}
			// Null means either that a Python error is pending or that the demo has ended; only
			// PyErr_Occurred() tells them apart. A record comes with a reference of its own, which
			// is taken over without counting it again.
			if (record)
				return py::reinterpret_steal<py::object>(record);
			if (PyErr_Occurred())
				throw py::error_already_set();
			m_Reader.reset();
			throw py::stop_iteration();
		}

		// Ends the run early, releasing the demo.
		void Close()
		{
			// Destroying the reader during a step would pull it from under the thread that runs
			// it. Closing twice, or after the end, does nothing.
			if (m_Busy)
				throw py::value_error("the records are being read by another thread");
			m_Reader.reset();
		}

	private:
		std::unique_ptr<RecordReader> m_Reader;
		bool m_Busy = false;
	};

	py::dict Counts(const MessageVerifier::Counts& counts)
	{
		py::dict dict;
		dict["exact"] = counts.m_Exact;
		dict["same_values"] = counts.m_SameValues;
		dict["different"] = counts.m_Different;
		return dict;
	}

	// Compares the files themselves and not the spelling of their paths, so "a.dem" and "./a.dem"
	// match. An output that does not exist yet counts as a different file instead of raising.
	bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b)
	{
		std::error_code ec;
		return std::filesystem::equivalent(a, b, ec) && !ec;
	}

	// Writes through sys.stdout, so a redirection made in Python applies to the text. The GIL must
	// be held.
	void PrintText(const std::string& text)
	{
		if (!text.empty())
			py::module_::import("sys").attr("stdout").attr("write")(py::str(text));
	}

	py::dict Repair(const std::filesystem::path& path, const std::filesystem::path& output, bool salvage, bool verify,
		bool verbose)
	{
		if (!CheckDemoPath(path))
			throw py::error_already_set();
		std::optional<Demo> demo;
		RunResult result;
		std::string printed;
		bool failed = false;
		{
			// Nothing in this block may touch Python objects until the GIL is taken again, which
			// is why the console text is gathered in a plain string and printed after the block.
			py::gil_scoped_release unlocked;
			QuietConsole quiet(verbose ? &printed : nullptr);
			try
			{
				demo.emplace(Demo::Open(path));
				RunOptions options;
				options.m_Mode = RunOptions::Mode::Repair;
				options.m_Verify = verify;
				options.m_Salvage = salvage;
				result = demo->Run(options);
			}
			catch (...)
			{
				// Setting a Python error needs the GIL. The throw itself waits for the end of the
				// block; `failed` carries the failure there. The demo is absent when opening it
				// was what failed.
				py::gil_scoped_acquire locked;
				SetErrorFromCurrentException(demo ? &*demo : nullptr);
				failed = true;
			}
		}
		if (verbose)
			PrintText(printed);
		if (failed)
			throw py::error_already_set();

		py::dict report;
		report["repaired"] = result.m_Repaired;
		py::list added;
		for (const AddedBaseline& baseline : demo->AddedBaselines())
		{
			py::dict item;
			item["tick"] = baseline.m_Tick;
			item["class"] = baseline.m_ClassIndex;
			item["position"] = baseline.m_Position;
			added.append(item);
		}
		report["added_baselines"] = added;
		report["salvaged"] = result.m_Salvaged;
		report["mended"] = result.m_Mended;
		report["failure"] = result.m_Salvaged ? py::object(py::str(result.m_Failure)) : py::object(py::none());
		report["dropped_bytes"] = result.m_DroppedBytes;
		if (const MessageVerifier* verifier = demo->Verifier())
		{
			py::dict counts;
			counts["packet_entities"] = Counts(verifier->GetCounts(MessageVerifier::MessageKind::PacketEntities));
			counts["temp_entities"] = Counts(verifier->GetCounts(MessageVerifier::MessageKind::TempEntities));
			counts["game_events"] = Counts(verifier->GetCounts(MessageVerifier::MessageKind::GameEvent));
			report["verify"] = counts;
			py::list lines;
			std::string text;
			for (const std::string& line : verifier->ReportLines())
			{
				lines.append(py::str(line));
				text += line + "\n";
			}
			report["verify_report"] = lines;
			if (verbose)
				PrintText(text);
		}
		else
		{
			// The keys are present without verification too, so callers can look them up in either
			// case.
			report["verify"] = py::none();
			report["verify_report"] = py::none();
		}

		// As the tool writes: only a demo that changed, and never over its
		// input when that would lose more of the input than a stop's tick.
		bool written = false;
		if (result.ShouldWrite())
		{
			// The limit itself still passes: only a loss of more than MaxBytesAfterStop bytes
			// blocks writing over the input. Any other output path may receive the shortened demo.
			if (result.m_DroppedBytes > MaxBytesAfterStop && IsSameFile(path, output))
			{
				throw py::value_error("Not replacing the input file " + output.string() +
					" with the output: it leaves out the " + std::to_string(result.m_DroppedBytes) +
					" bytes from byte " + std::to_string(result.m_DroppedFrom) + " on");
			}
			const std::string target = output.string();
			// The refusal is a phrase that completes "it ..." in the message; an empty one lets
			// the write go on.
			if (const std::string refusal = OutputRefusal(target); !refusal.empty())
				throw py::value_error("Refusing to replace " + target + ": it " + refusal + ".");
			std::error_code error;
			bool done = false;
			{
				// The write uses only C++ values, so other Python threads can run meanwhile.
				py::gil_scoped_release unlocked;
				done = ReplaceFileContents(target, result.m_Output, error);
			}
			if (!done)
			{
				// Called with number, message and file name, OSError picks its own subclass, so
				// EACCES arrives as PermissionError. EIO stands in when the failed write left no
				// error code. Should building the tuple fail, the error from that is raised
				// instead.
				PyObject* args = Py_BuildValue("(iss)", error ? error.value() : EIO,
					error ? error.message().c_str() : "cannot write the output", target.c_str());
				if (args)
				{
					PyErr_SetObject(PyExc_OSError, args);
					Py_DECREF(args);
				}
				throw py::error_already_set();
			}
			written = true;
			if (verbose)
				PrintText("Writing output demo (" + target + ")\n");
		}
		// False means that there was nothing to write; a refused or failed write raises and
		// returns no report.
		report["written"] = written;
		return report;
	}
}
} // namespace demomend::python

PYBIND11_MODULE(_demomend, m)
{
	using namespace demomend::python;
	m.doc() = "The decoded game of a demo as records, and the tool's repair.";
	AddMalformedDemo(m.ptr());

	py::tuple kinds(demomend::ExportKindCount);
	const std::vector<std::string> names = KindNames();
	for (size_t i = 0; i < names.size(); ++i)
		kinds[i] = py::str(names[i]);
	m.attr("KINDS") = kinds;
	py::list defaults;
	for (unsigned i = 0; i < demomend::ExportKindCount; ++i)
	{
		if (DefaultKinds().Has(demomend::ExportKind(i)))
			defaults.append(py::str(names[i]));
	}
	m.attr("_DEFAULT_KINDS") = py::tuple(defaults);

	// __exit__ returns None, so an exception from the body of a with statement goes on to the
	// caller after the demo is released.
	py::class_<Records>(m, "Records", "The records of one demo, one at a time (see read()).")
		.def("__iter__", [](py::object self) { return self; })
		.def("__next__", &Records::Next)
		.def("close", &Records::Close, "Ends the run early and lets the demo go.")
		.def("__enter__", [](py::object self) { return self; })
		.def("__exit__", [](Records& self, py::args) { self.Close(); });

	m.def(
		"read", [](const std::filesystem::path& path, const py::object& kinds) { return Records(path, kinds, false); },
		py::arg("path"), py::arg("kinds") = py::none(),
		R"(Yields one dict per record of the demo at `path`, in the order the demo holds
them: the lines `demomend --export` writes, with the same keys and values (a
"type" key first, integers above 2**53 and NaN or infinite floats as strings,
text as str). Records are made as they are asked for; the demo is never held
as Python objects all at once.

`kinds` selects the kinds of records by their export names (KINDS): a name,
names separated by commas, or an iterable of names; None gives what the
export writes without --export-only. A broken demo raises MalformedDemo when
its reading reaches the broken part; a missing file FileNotFoundError and an
unknown kind ValueError, both at once.)");

	m.def(
		"_records",
		[](const std::filesystem::path& path, const py::object& kinds, bool flat) { return Records(path, kinds, flat); },
		py::arg("path"), py::arg("kinds") = py::none(), py::arg("flat") = false,
		"read() with flat records for tables: the members of props and keys in the record, vectors split "
		"into name_x, name_y, name_z.");

	m.def(
		"_record_of_line",
		[](const std::string& line, bool flat) {
			// The builder gets a writable copy with a zero after the text, while the size passed
			// leaves that zero out: a line of 10 bytes gives a buffer of 11 and a size of 10.
			std::string text = line;
			text.push_back('\0');
			RecordBuilder builder(flat);
			PyObject* record = builder.Build(text.data(), line.size());
			if (!record)
				throw py::error_already_set();
			return py::reinterpret_steal<py::object>(record);
		},
		py::arg("line"), py::arg("flat") = false, "The record of one export line, as read() makes it.");

	m.def("repair", &Repair, py::arg("path"), py::arg("output"), py::arg("salvage") = false,
		py::arg("verify") = false, py::arg("verbose") = false,
		R"(Runs the tool's pass on the demo at `path` (`demomend -i path -o output`, with
--salvage and --verify as asked) and writes the repaired demo to `output`
when the pass changed something, byte for byte what the tool writes. Returns
a dict: repaired, added_baselines (tick, class, position of each), salvaged,
mended (salvage set playback fields of a complete demo), failure (why a
salvaged demo was cut), dropped_bytes, verify (the counts of each kind of
message, with verify=True), verify_report (its lines) and written. Prints
nothing unless verbose, which prints what the tool would.)");
}
