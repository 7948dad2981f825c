#pragma once

#include "export/ExportKinds.h"
#include "world/IWorldEventListener.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace demomend
{
class DemoHeader;

// Writes what a pass decodes as JSON Lines: one object a line, "type" first,
// in the order the world meets them. It listens to the world's events and
// adds nothing to the decoding itself; lines of kinds not selected cost
// nothing beyond the event call.
//
// Values: integers are JSON numbers (64-bit ones above 2^53 strings); floats
// take their shortest form that reads back as the same float, NaN and the
// infinities are the strings "NaN", "Infinity" and "-Infinity"; vectors and
// arrays are arrays. A property is keyed by its name unique in its class
// (IBaseEntity::GetPropertyName): the table that defines it, a dot and its
// name, or where that repeats, the path to it. Strings are written as they
// are where they are valid UTF-8; every byte that is not part of valid UTF-8
// becomes the character U+00XX of that byte's value. The output is plain
// ASCII: everything beyond it is written as \u escapes, so such a byte
// appears as \u00XX.
class JsonLinesExporter final : public IWorldEventListener
{
public:
	// Writes to `file`, which the caller opens and closes. `header` is read
	// when the first line is written, so it may still be filled in after
	// construction (the pass reads it before applying anything). The
	// string table entries compared to find what changed are charged to the
	// world's budget for them.
	JsonLinesExporter(std::FILE* file, const DemoHeader& header, ExportKinds kinds);
	~JsonLinesExporter() override;
	JsonLinesExporter(const JsonLinesExporter&) = delete;
	JsonLinesExporter& operator=(const JsonLinesExporter&) = delete;

	void OnNetMessageApplied(const World& world, const std::shared_ptr<INetMessage>& message) override;
	void OnEntityDeleted(const std::shared_ptr<Entity>& entity) override;
	void OnEntityUpdated(const std::shared_ptr<Entity>& entity) override;
	void OnEntityEnteredPVS(const std::shared_ptr<Entity>& entity) override;
	void OnEntityLeftPVS(const std::shared_ptr<Entity>& entity) override;
	void OnTempEntity(const std::shared_ptr<TempEntity>& entity) override;
	bool WantsTempEntities() const override;
	void OnDemoTick(const World& world, int32_t delta) override;
	void OnGameEvent(const World& world, const std::shared_ptr<GameEvent>& event) override;
	void OnStringTableCreated(const std::shared_ptr<StringTable>& table) override;
	void OnStringTableUpdated(const std::shared_ptr<StringTable>& table) override;
	void OnServerClassesChanged(const World& world) override;

	// A static baseline the repair added to the snapshot of the given tick,
	// for the summary.
	void AddRepairedBaseline(int32_t tick, uint32_t classIndex, uint64_t position);

	// For a demo that salvage cuts before the command of this index (counted
	// from 0, the first after the header): writes every line made so far to
	// the file and returns how many of its bytes belong to the commands
	// before the cut; the caller cuts the file there before Finish(). The
	// summary then holds "salvaged": true, and its counts those of the lines
	// kept.
	uint64_t CutBefore(uint64_t commandIndex);

	// Writes what is still due (the header of a demo without commands, table
	// changes after the last command, the summary) and flushes the file.
	// Returns false if writing failed or the export had failed before.
	bool Finish();

	// Empty, or why the export stopped: one of its budgets ran out (the
	// export's size, the table entries it compares, the property names it
	// makes) or a line could not be made. A failed export writes nothing
	// more and leaves the pass alone: the demo is decoded, repaired and
	// written as it would be without an export.
	const std::string& GetFailure() const;
	// The system's reason why the first write that failed did; clear while
	// none failed.
	std::error_code GetWriteError() const;

private:
	struct Impl;
	std::unique_ptr<Impl> m_Impl;
};
} // namespace demomend
