#pragma once

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "console/Console.h"
#include "console/EscapeSequences.h"
#include "console/IConsoleBackend.h"
#include "driver/PrintFlags.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace dttest
{
	// Collects everything flushed to the console while it is installed.
	class ConsoleCapture : public cc::IConsoleBackend
	{
	public:
		ConsoleCapture() { m_Previous = cc::SetConsoleBackend(this); }
		~ConsoleCapture() override
		{
			cc::Out.flush();
			cc::SetConsoleBackend(m_Previous);
		}
		void Write(std::FILE*, std::string_view bytes) override { m_Text.append(bytes); }

		const std::string& Raw() { cc::Out.flush(); return m_Text; }
		std::string Plain() { return cc::StripEscapes(Raw()); }

	private:
		cc::IConsoleBackend* m_Previous;
		std::string m_Text;
	};

	// Sets print flags for a scope.
	class PrintFlagsScope
	{
	public:
		PrintFlagsScope(bool demo, bool vars, bool raw)
			: m_Demo(g_PrintDemo), m_Vars(g_PrintVars), m_Raw(g_PrintRaw)
		{
			g_PrintDemo = demo;
			g_PrintVars = vars;
			g_PrintRaw = raw;
		}
		~PrintFlagsScope()
		{
			g_PrintDemo = m_Demo;
			g_PrintVars = m_Vars;
			g_PrintRaw = m_Raw;
		}

	private:
		bool m_Demo, m_Vars, m_Raw;
	};

	// A reader over a copy of the writer's bytes (its whole range).
	inline BitIOReader ReaderOver(const BitIOWriter& writer)
	{
		BitIOWriter copy = writer;
		copy.Seek(FromBits(0), Seek::Start);
		const uint64_t bytes = (copy.EndPosition() - copy.StartPosition()).BytesCeil();
		auto data = std::shared_ptr<std::byte[]>(new std::byte[bytes + 1]());
		if (bytes)
			std::memcpy(data.get(), copy.GetPtr(), bytes);
		BitIOReader reader(data, bytes);
		const uint64_t bits = (copy.EndPosition() - copy.StartPosition()).ToBits();
		return reader.SubReader(FromBits(0), FromBits(bits));
	}

	// Bits written by `fill`, as a reader.
	inline BitIOReader Bits(const std::function<void(BitIOWriter&)>& fill)
	{
		BitIOWriter writer;
		fill(writer);
		return ReaderOver(writer);
	}

	// The written bits as a string of '0' and '1', stream order.
	inline std::string BitString(const BitIOWriter& writer)
	{
		BitIOReader reader = ReaderOver(writer);
		std::string bits;
		while (reader.RemainingBits())
			bits.push_back(reader.ReadUBits(1) ? '1' : '0');
		return bits;
	}
}
