/*
 * Turns a player record of 132 bytes into a UserInfo and back, and compares two of them. Reading
 * and writing walk the same list, Fields, each with its own adapter: one takes fields from the
 * stream until the data runs short, the other puts them there. Order and widths thus exist once,
 * and a change to the list changes both directions alike.
 */
#include "world/UserInfo.h"

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"

#include <cstring>

namespace demomend
{
namespace
{
	// Reads the fields in order while each fits whole in what is left of the
	// data; from the first that does not, nothing more is read.
	class RecordReader
	{
	public:
		explicit RecordReader(BitIOReader& reader) : m_Reader(reader) {}

		template<typename T>
		void Bits(const char* name, T& value, uint8_t bits)
		{
			if (Fits(bits))
				m_Reader.Read(name, value, bits);
		}

		template<size_t N>
		void Chars(char (&value)[N])
		{
			if (Fits(8 * N))
				m_Reader.ReadBytes(value, N);
		}

		void Padding(size_t bytes)
		{
			if (Fits(8 * bytes))
				m_Reader.Seek(BitPosition(bytes, 0), Seek::Cur);
		}

	private:
		bool Fits(uint64_t bits)
		{
			// Stays set once a field did not fit, even if a later, smaller one would. With 40
			// bytes of data the GUID finds 4 left of the 33 it needs; without the flag, the
			// padding and a one-byte field after it would be taken from GUID bytes.
			m_Ended = m_Ended || m_Reader.RemainingBits() < bits;
			return !m_Ended;
		}

		BitIOReader& m_Reader;
		bool m_Ended = false;
	};

	class RecordWriter
	{
	public:
		explicit RecordWriter(BitIOWriter& writer) : m_Writer(writer) {}

		template<typename T>
		void Bits(const char*, const T& value, uint8_t bits)
		{
			m_Writer.Write(value, bits);
		}

		template<size_t N>
		void Chars(const char (&value)[N])
		{
			m_Writer.WriteBytes(value, N);
		}

		void Padding(size_t bytes)
		{
			for (size_t i = 0; i < bytes; ++i)
				m_Writer.WriteUBits(0, 8);
		}

	private:
		BitIOWriter& m_Writer;
	};
}

template<typename Self, typename IO>
void UserInfo::Fields(Self& self, IO& io)
{
	io.Chars(self.m_Name);
	io.Bits("m_UserID", self.m_UserID, 32);
	io.Chars(self.m_GUID);
	io.Padding(3);
	io.Bits("m_FriendsID", self.m_FriendsID, 32);
	io.Chars(self.m_FriendsName);
	io.Bits(nullptr, self.m_IsFakePlayer, 8);
	io.Bits(nullptr, self.m_IsHLTV, 8);
	io.Bits(nullptr, self.m_NewerFlag, 8);
	io.Padding(1);
	for (auto& crc : self.m_CustomFiles)
		io.Bits(nullptr, crc, 32);
	io.Bits(nullptr, self.m_FilesDownloaded, 8);
	io.Padding(3);
}

// Starts from a blank record, so an object read twice keeps nothing of the earlier one where the
// new data is short.
void UserInfo::ReadElement(BitIOReader& reader)
{
	*this = UserInfo();
	RecordReader io(reader);
	Fields(*this, io);
}

void UserInfo::WriteElement(BitIOWriter& writer) const
{
	RecordWriter io(writer);
	Fields(*this, io);
}

bool UserInfo::operator==(const UserInfo& other) const
{
	// Text is compared over the whole array, so bytes behind the first zero count too.
	return std::memcmp(m_Name, other.m_Name, sizeof(m_Name)) == 0 && m_UserID == other.m_UserID &&
		std::memcmp(m_GUID, other.m_GUID, sizeof(m_GUID)) == 0 && m_FriendsID == other.m_FriendsID &&
		std::memcmp(m_FriendsName, other.m_FriendsName, sizeof(m_FriendsName)) == 0 &&
		m_IsFakePlayer == other.m_IsFakePlayer && m_IsHLTV == other.m_IsHLTV && m_NewerFlag == other.m_NewerFlag &&
		std::memcmp(m_CustomFiles, other.m_CustomFiles, sizeof(m_CustomFiles)) == 0 &&
		m_FilesDownloaded == other.m_FilesDownloaded;
}
} // namespace demomend
