#include "RecordReader.h"

#include "QuietConsole.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace demomend::python
{
RecordReader::RecordReader(const std::filesystem::path& path, ExportKinds kinds, bool flat)
	: m_Demo(Demo::Open(path)), m_Kinds(kinds),
	  m_Builder(flat, [this](std::string_view className, std::string_view property) {
		  return m_Vectors ? m_Vectors->Components(className, property) : 0u;
	  })
{
	// A stream whose writes land in m_Pending; unbuffered, as the exporter
	// buffers what it writes itself.
	cookie_io_functions_t functions{};
	functions.write = &RecordReader::WriteToBuffer;
	m_File = fopencookie(this, "w", functions);
	if (!m_File)
		throw std::system_error(errno ? errno : ENOMEM, std::generic_category(), "cannot open the export's buffer");
	std::setvbuf(m_File, nullptr, _IONBF, 0);
	m_Exporter = std::make_unique<JsonLinesExporter>(m_File, m_Demo->Header(), kinds);
	m_Demo->AddListener(m_Exporter.get());
	if (flat)
	{
		m_Vectors = std::make_unique<VectorProperties>();
		m_Demo->AddListener(m_Vectors.get());
	}
}

RecordReader::~RecordReader()
{
	// The pass goes first, as its world calls the listeners; what it may
	// print on its way goes nowhere.
	QuietConsole quiet;
	m_Demo.reset();
	m_Exporter.reset();
	if (m_File)
		std::fclose(m_File);
}

ssize_t RecordReader::WriteToBuffer(void* self, const char* bytes, size_t size)
{
	static_cast<RecordReader*>(self)->m_Pending.append(bytes, size);
	return static_cast<ssize_t>(size);
}

PyObject* RecordReader::Next()
{
	for (;;)
	{
		if (const size_t end = m_Pending.find('\n', m_Consumed); end != std::string::npos)
		{
			const size_t start = m_Consumed;
			m_Consumed = end + 1;
			return m_Builder.Build(m_Pending.data() + start, end - start);
		}
		if (m_Done)
			return nullptr;
		m_Pending.erase(0, m_Consumed);
		m_Consumed = 0;
		Py_BEGIN_ALLOW_THREADS;
		try
		{
			Advance();
		}
		catch (...)
		{
			Py_BLOCK_THREADS;
			m_Done = true;
			throw;
		}
		Py_END_ALLOW_THREADS;
	}
}

void RecordReader::Advance()
{
	QuietConsole quiet;
	if (!m_Started)
	{
		m_Started = true;
		RunOptions options;
		// As the tool's export runs: the repair on (the lines of added
		// baselines and the entities they make depend on it), nothing
		// re-encoded.
		options.m_Mode = RunOptions::Mode::Repair;
		options.m_Reencode = false;
		m_Demo->Start(options);
	}
	const size_t before = m_Pending.size();
	while (m_Pending.size() == before)
	{
		if (m_Demo->Step())
			continue;
		m_Demo->Finish();
		for (const AddedBaseline& added : m_Demo->AddedBaselines())
			m_Exporter->AddRepairedBaseline(added.m_Tick, added.m_ClassIndex, added.m_Position);
		m_Exporter->Finish();
		m_Done = true;
		break;
	}
}
} // namespace demomend::python
