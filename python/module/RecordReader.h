#pragma once

#include "RecordBuilder.h"
#include "VectorProperties.h"

#include "demomend/Demo.h"
#include "export/ExportKinds.h"
#include "export/JsonLinesExporter.h"

#include <Python.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace demomend::python
{
// The records of one demo, one at a time: the pass runs as the tool's
// export runs it (repairing, writing nothing), its JSON Lines export goes
// into a buffer, and each line becomes a record when it is asked for. The
// pass steps only while no whole line is waiting, so what is held is what
// the export's writer buffers and what one command makes, never the demo's
// records.
class RecordReader
{
public:
	// Reads the file (std::system_error when it cannot).
	RecordReader(const std::filesystem::path& path, ExportKinds kinds, bool flat);
	~RecordReader();
	RecordReader(const RecordReader&) = delete;
	RecordReader& operator=(const RecordReader&) = delete;

	// The next record as a new reference, or nullptr at the end (with no
	// Python error set) or when Python failed (with one set). Called with
	// the GIL held; raises what the pass raises for malformed data.
	PyObject* Next();

	const Demo& GetDemo() const { return *m_Demo; }

private:
	// Steps the pass until the export wrote more or the demo is done.
	// Called without the GIL.
	void Advance();
	static ssize_t WriteToBuffer(void* self, const char* bytes, size_t size);

	// Released first, as its world calls the listeners.
	std::optional<Demo> m_Demo;
	ExportKinds m_Kinds;
	std::string m_Pending;
	size_t m_Consumed = 0;
	std::FILE* m_File = nullptr;
	std::unique_ptr<VectorProperties> m_Vectors;
	std::unique_ptr<JsonLinesExporter> m_Exporter;
	RecordBuilder m_Builder;
	bool m_Started = false;
	bool m_Done = false;
};
} // namespace demomend::python
