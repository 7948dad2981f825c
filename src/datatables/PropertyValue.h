#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace demomend
{
// The value cell of one property: 16 bytes, zero when created. The cell has
// no value type of its own; the definition it belongs to says how it is read
// (SendPropDefinition::DecodeValue). Int and Float cells hold their number,
// Vector and VectorXY cells their components; String and Array cells point to
// storage they own and create on their first decode: a 513-byte character
// buffer, or an array of element cells with room for the most elements the
// property has, of which the first ones (its length, the count the last
// update sent) are the value. Copies are deep, moves steal.
class alignas(8) PropertyValue
{
public:
	static constexpr size_t StringCapacity = 513;

	// What the cell owns besides its 12 value bytes.
	enum class Storage : uint8_t
	{
		None,
		String,
		Array,
	};

	PropertyValue() noexcept = default;
	~PropertyValue() { if (m_Storage != Storage::None) Release(); }

	PropertyValue(const PropertyValue& other);
	PropertyValue(PropertyValue&& other) noexcept;
	PropertyValue& operator=(const PropertyValue& other);
	PropertyValue& operator=(PropertyValue&& other) noexcept;

	Storage GetStorage() const { return m_Storage; }

	int32_t GetInt() const { return Load<int32_t>(0); }
	float GetFloat() const { return Load<float>(0); }
	std::array<float, 3> GetVector() const { return { Load<float>(0), Load<float>(4), Load<float>(8) }; }
	float GetComponent(size_t index) const { return Load<float>(4 * index); }

	// The text of a String cell; empty when it has no buffer yet.
	const char* GetString() const { return m_Storage == Storage::String ? Load<char*>(0) : ""; }
	// The elements of an Array cell that its last update sent (its length);
	// empty when it has no array yet.
	std::span<const PropertyValue> GetArray() const { return GetArrayStorage().first(m_ArrayLength); }
	std::span<PropertyValue> GetArray() { return GetArrayStorage().first(m_ArrayLength); }
	// All element cells the array holds room for, also those past its
	// length (which keep what an earlier update sent).
	std::span<const PropertyValue> GetArrayStorage() const
	{
		if (m_Storage != Storage::Array)
			return {};
		return { Load<PropertyValue*>(0), Load<uint32_t>(8) };
	}
	std::span<PropertyValue> GetArrayStorage()
	{
		if (m_Storage != Storage::Array)
			return {};
		return { Load<PropertyValue*>(0), Load<uint32_t>(8) };
	}
	// Sets how many of an Array cell's elements are its value; at most the
	// cells it holds (more are taken as all of them).
	void SetArrayLength(uint32_t length)
	{
		const uint32_t cells = static_cast<uint32_t>(GetArrayStorage().size());
		m_ArrayLength = static_cast<uint16_t>(length < cells ? length : cells);
	}

	// Scalar stores. A cell that owned storage releases it first.
	void SetInt(int32_t value) { PrepareScalar(); Store(0, value); }
	void SetFloat(float value) { PrepareScalar(); Store(0, value); }
	void SetComponent(size_t index, float value) { PrepareScalar(); Store(4 * index, value); }

	// The cell's string buffer, created zeroed if it has none; `created`
	// tells whether it was just made.
	char* EnsureString(bool& created);
	// The cell's element cells, created with `count` zeroed cells if it has
	// none (its length then 0); `created` tells whether it was just made.
	std::span<PropertyValue> EnsureArray(uint32_t count, bool& created);

	// Makes a String cell's text empty, keeping its buffer.
	void ClearString()
	{
		if (m_Storage == Storage::String)
			Load<char*>(0)[0] = 0;
	}

	// Frees owned storage; the cell becomes zero.
	void Release() noexcept;

private:
	template<typename T>
	T Load(size_t offset) const
	{
		T value;
		std::memcpy(&value, m_Bytes + offset, sizeof(T));
		return value;
	}

	template<typename T>
	void Store(size_t offset, const T& value)
	{
		std::memcpy(m_Bytes + offset, &value, sizeof(T));
	}

	void PrepareScalar()
	{
		if (m_Storage != Storage::None) [[unlikely]]
			Release();
	}

	// Value bytes: an int32 or float at 0, vector components at 0, 4 and 8,
	// or an owned pointer at 0 with an array's element count at 8.
	alignas(8) unsigned char m_Bytes[12] = {};
	Storage m_Storage = Storage::None;
	// An Array cell's length: the elements its last update sent.
	uint16_t m_ArrayLength = 0;
};

static_assert(sizeof(PropertyValue) == 16);
} // namespace demomend
