#pragma once

#include "bitio/BitPosition.h"

#include <cstddef>
#include <memory>

namespace demomend
{
// Shared state of every reader and writer over one buffer.
class BitIOBase
{
public:
	struct SharedData
	{
		std::byte* m_Data = nullptr;          // byte 0 of the buffer
		std::shared_ptr<std::byte[]> m_Owner; // keeps caller memory alive (readers)
		void* m_Buffer = nullptr;             // malloc'ed block owned by a writer
		size_t m_Capacity = 0;                // size of m_Buffer in bytes
		// A writer's buffer holds written or zero bytes up to here; past it,
		// whatever the block held before (a kept block's earlier pass). The
		// writer zeroes the next stretch just before it writes there, so that
		// the lines it is about to write are in the cache.
		size_t m_Ready = 0;

		SharedData() = default;
		SharedData(const SharedData&) = delete;
		SharedData& operator=(const SharedData&) = delete;
		~SharedData();
	};

	BitIOBase();

	const BitPosition& StartPosition() const { return m_StartPos; }
	const BitPosition& GetPosition() const { return m_Pos; }
	const BitPosition& EndPosition() const { return m_EndPos; }
	BitPosition GetRemaining() const { return m_EndPos - m_Pos; }
	// The whole range, wherever the position is.
	BitPosition Size() const { return m_EndPos - m_StartPos; }

	const std::shared_ptr<SharedData>& GetSharedData() const { return m_SharedData; }

protected:
	explicit BitIOBase(std::shared_ptr<SharedData> data) : m_SharedData(std::move(data)) {}

	BitPosition m_StartPos;
	BitPosition m_Pos;
	BitPosition m_EndPos;
	std::shared_ptr<SharedData> m_SharedData;
};
} // namespace demomend
