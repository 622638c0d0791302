/*
 * Checks the sample grabber filter without a graph manager, by wiring its pins to a test source
 * and to a null renderer or a counting sink. Connections are made upstream first, because the
 * grabber's output has no type to offer until its input is connected. Push then delivers a sample
 * on the test's own thread, through the grabber's callback and on downstream, so results can be
 * read as soon as it returns. Teardown disconnects the pins before the filters are released, and
 * the base fixture then checks that no sample memory is left.
 */
#include "platform/emulation/graph/tests/filters_fixture.h"

#include <functional>

namespace filters_test {
namespace {

// A fresh grabber and renderer for each test, left unconnected so that a test can first check the
// unconnected state. The source stays null until Connect or the test itself creates it.
class SampleGrabberTest : public FiltersTest {
 protected:
  // Runs before the members are released and before the base destructor compares the sample memory
  // count; connected pins would otherwise keep the filters, and the samples they hold, alive past
  // that check. A null source is skipped, and so are pins without a peer.
  ~SampleGrabberTest() override { DisconnectAll({source ? source.Get() : nullptr, filter.Get(), renderer.Get()}); }

  // source -> grabber -> null renderer, the source offering `type`.
  HRESULT Connect(const MediaType& type) {
    // Held in the fixture so that the destructor can disconnect it. A second call would drop the
    // earlier source while it is still connected, so call this once per test.
    source = TestSource::Create(type);
    HRESULT hr = source->Output()->Connect(PinAt(filter.Get(), 0).Get(), nullptr);
    if (FAILED(hr)) return hr;
    // Must come second: the grabber's output can offer a type only after the link above has given
    // its input one.
    return PinAt(filter.Get(), 1)->Connect(PinAt(renderer.Get(), 0).Get(), nullptr);
  }

  ComPtr<IBaseFilter> filter = MakeGrabber();
  // Declared after filter because it is queried from it; the two are interfaces of the same
  // grabber.
  ComPtr<ISampleGrabber> grabber = GrabberOf(filter.Get());
  ComPtr<IBaseFilter> renderer = MakeNullRenderer();
  ComPtr<TestSource> source;
};

TEST_F(SampleGrabberTest, IsTheSampleGrabberClassWithOneInputAndOneOutput) {
  CLSID clsid;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SampleGrabber);
  PIN_DIRECTION in, out;
  // Index 0 is the input and index 1 the output; Connect and the tests below rely on this order.
  PinAt(filter.Get(), 0)->QueryDirection(&in);
  PinAt(filter.Get(), 1)->QueryDirection(&out);
  EXPECT_EQ(in, PINDIR_INPUT);
  EXPECT_EQ(out, PINDIR_OUTPUT);
  EXPECT_FALSE(PinAt(filter.Get(), 2));

  ASSERT_EQ(renderer->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NullRenderer);
}

// One row: what the grabber is told to want, what the source offers, and whether they may connect.
// GUID_NULL in a wanted field leaves that field open.
struct AcceptanceCase {
  const char* name;
  GUID grabberMajor, grabberSub, grabberFormat;
  MediaType offered;
  bool accepted;
};

// Returns the type with a format block that is cut short or missing. The bytes are copied out
// first, so the input to SetFormat is not the block it replaces. cbFormat must not exceed the size
// of the existing block, since that many bytes are read from it.
MediaType WithFormatBlock(MediaType type, ULONG cbFormat, bool block) {
  std::vector<BYTE> bytes(type.Get().pbFormat, type.Get().pbFormat + cbFormat);
  type.SetFormat(type.Get().formattype, block ? bytes.data() : nullptr, block ? cbFormat : 0);
  // Matters when block is false: SetFormat was given length 0, and this makes the type claim
  // cbFormat bytes, such as 88, behind a null pointer.
  type.Edit().cbFormat = cbFormat;
  return type;
}

// Changes the major type alone; subtype and format block stay those of the video type, so a
// refusal can only come from the major type.
MediaType WithMajor(MediaType type, REFGUID major) {
  type.Edit().majortype = major;
  return type;
}

// Relabels the format without touching the block, which still holds VideoInfo bytes.
MediaType WithFormatType(MediaType type, REFGUID formattype) {
  type.Edit().formattype = formattype;
  return type;
}

TEST_F(SampleGrabberTest, AcceptsOnlyConnectionsMatchingItsMediaType) {
  const MediaType yuy2 = standin::VideoMediaType(320, 240, 16, standin::kFourccYUY2, 333333);
  // A full VIDEOINFOHEADER is 88 bytes. A block of 40 ends before the frame time and the bitmap
  // header, and one of 87 lacks just the last byte. The rows that name nothing show that the
  // length check applies even when the grabber asks for no particular format, while audio with a
  // complete block passes.
  const AcceptanceCase cases[] = {
      {"video, any subtype, VideoInfo: RGB24", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, Rgb24(320, 240), true},
      {"video, any subtype, VideoInfo: YUY2", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, yuy2, true},
      {"audio major type", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, WithMajor(Rgb24(320, 240), MEDIATYPE_Audio),
       false},
      {"VideoInfo2 format", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo,
       WithFormatType(Rgb24(320, 240), FORMAT_VideoInfo2), false},
      {"short VideoInfo block", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo,
       WithFormatBlock(Rgb24(320, 240), 40, true), false},
      {"VideoInfo without a block", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo,
       WithFormatBlock(Rgb24(320, 240), 88, false), false},
      {"subtype named and matching", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, Rgb24(320, 240), true},
      {"subtype named, other offered", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, yuy2, false},
      {"nothing named: any video", GUID_NULL, GUID_NULL, GUID_NULL, yuy2, true},
      {"nothing named: still no short VideoInfo", GUID_NULL, GUID_NULL, GUID_NULL,
       WithFormatBlock(yuy2, 87, true), false},
      {"nothing named: audio", GUID_NULL, GUID_NULL, GUID_NULL, WithMajor(yuy2, MEDIATYPE_Audio), true},
  };
  for (const AcceptanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new grabber for each row, so neither the wanted type nor a connection carries over from
    // the row before.
    ComPtr<IBaseFilter> f = MakeGrabber();
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = c.grabberMajor;
    wanted.subtype = c.grabberSub;
    wanted.formattype = c.grabberFormat;
    ASSERT_EQ(GrabberOf(f.Get())->SetMediaType(&wanted), S_OK);
    // The source's own pin accepts every type, so a refused connection is the grabber's decision.
    ComPtr<TestSource> src = TestSource::Create(c.offered);
    ComPtr<IPin> input = PinAt(f.Get(), 0);
    HRESULT hr = src->Output()->Connect(input.Get(), nullptr);
    EXPECT_EQ(SUCCEEDED(hr), c.accepted) << std::hex << hr;
    // Asked after the attempt, so in accepted rows the pin is already connected; QueryAccept must
    // give the same verdict either way.
    EXPECT_EQ(input->QueryAccept(&c.offered.Get()) == S_OK, c.accepted);
    // These filters are local to the loop and unknown to the fixture's destructor, so each row has
    // to undo its own connection.
    DisconnectAll({src.Get(), f.Get()});
  }
}

TEST_F(SampleGrabberTest, ConnectingAConnectedPinFails) {
  ASSERT_EQ(Connect(Rgb24(64, 48)), S_OK);
  ComPtr<TestSource> other = TestSource::Create(Rgb24(64, 48));
  // A free output against a taken input; the next line tries an output that is itself taken.
  EXPECT_EQ(other->Output()->Connect(PinAt(filter.Get(), 0).Get(), nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(source->Output()->Connect(PinAt(renderer.Get(), 0).Get(), nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST_F(SampleGrabberTest, OutputOffersTheInputsTypeOnlyOnceTheInputIsConnected) {
  // The failed attempt must also leave both pins free, because Connect uses the same two next.
  EXPECT_EQ(PinAt(filter.Get(), 1)->Connect(PinAt(renderer.Get(), 0).Get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  ASSERT_EQ(Connect(Rgb24(64, 48)), S_OK);
  AM_MEDIA_TYPE downstream;
  ASSERT_EQ(PinAt(renderer.Get(), 0)->ConnectionMediaType(&downstream), S_OK);
  // The width of 64 was given to the source alone, so finding it at the renderer shows that the
  // type travelled through the grabber.
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(downstream.pbFormat)->bmiHeader.biWidth, 64);
  // ConnectionMediaType hands its caller a format block of its own, which has to be freed here.
  standin::FreeMediaType(downstream);
}

TEST_F(SampleGrabberTest, GetConnectedMediaTypeHandsOutACopy) {
  AM_MEDIA_TYPE mt;
  EXPECT_EQ(grabber->GetConnectedMediaType(&mt), VFW_E_NOT_CONNECTED);

  // A negative height marks a top-down image; the sign must survive the copy.
  ASSERT_EQ(Connect(Rgb24(160, -120)), S_OK);
  int64_t before = orvel_live_task_allocations();
  ASSERT_EQ(grabber->GetConnectedMediaType(&mt), S_OK);
  EXPECT_EQ(orvel_live_task_allocations(), before + 1) << "the format block is the caller's to free";
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
  ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(vih->bmiHeader.biWidth, 160);
  EXPECT_EQ(vih->bmiHeader.biHeight, -120);

  // Scribbling on the copy changes nothing the grabber holds.
  vih->bmiHeader.biWidth = 1;
  AM_MEDIA_TYPE again;
  ASSERT_EQ(grabber->GetConnectedMediaType(&again), S_OK);
  // Both copies are alive at this point, so equal pointers would mean a shared block.
  EXPECT_NE(again.pbFormat, mt.pbFormat);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(again.pbFormat)->bmiHeader.biWidth, 160);
  CoTaskMemFree(mt.pbFormat);
  CoTaskMemFree(again.pbFormat);
}

TEST_F(SampleGrabberTest, BufferCallbackGetsEachSampleAndItsMemory) {
  ComPtr<RecordingCallback> callback = RecordingCallback::Create();
  ASSERT_EQ(grabber->SetCallback(callback.Get(), 1), S_OK);
  // An 8 by 2 image at 3 bytes per pixel takes 8 * 2 * 3 = 48 bytes, the length pushed in these
  // tests; a row of 24 bytes needs no padding.
  ASSERT_EQ(Connect(Rgb24(8, 2)), S_OK);
  // Set before the first push, so that the callback keeps a reference to the memory of both
  // frames.
  callback->keepFrames = true;

  ASSERT_EQ(source->Push(48, 0xAB), S_OK);
  ASSERT_EQ(source->Push(48, 0xCD), S_OK);
  EXPECT_EQ(callback->BufferCalls(), 2);
  EXPECT_EQ(callback->SampleCalls(), 0);
  EXPECT_EQ(callback->LastLength(), 48);
  // Push stamps a start time of 10000000 units of 100 ns, which BufferCB receives as 1.0 second.
  EXPECT_DOUBLE_EQ(callback->LastTime(), 1.0);
  EXPECT_EQ(callback->LastAcquire(), S_OK);

  // Moves the references out of the callback into a local, which releases them at the end of the
  // test, ahead of the fixture's memory check.
  std::vector<ComPtr<ISampleMemory>> frames = callback->TakeKept();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[0]->Data(), frames[1]->Data()) << "a referenced block was reused";
  // The callback was given the address of the sample's own block, not of a copy.
  EXPECT_EQ(frames[1]->Data(), callback->LastBuffer());
  EXPECT_EQ(frames[0]->Length(), 48);
  EXPECT_EQ(frames[0]->Data()[47], 0xAB);
  EXPECT_EQ(frames[1]->Data()[0], 0xCD);
}

// Counts what reaches it.
class CountingSink : public standin::BaseFilter {
 public:
  static ComPtr<CountingSink> Create() { return ComPtr<CountingSink>::Attach(new CountingSink()); }
  int PinCount() const override { return 1; }
  // Null past index 0. The const_cast is needed because this method is const but hands out a pin
  // that callers change.
  standin::BasePin* Pin(int index) const override { return index == 0 ? const_cast<SinkPin*>(&pin_) : nullptr; }
  IPin* Input() { return &pin_; }
  // A plain int is enough, since Push delivers on the test's thread.
  int received = 0;

 private:
  class SinkPin : public standin::BaseInputPin {
   public:
    explicit SinkPin(CountingSink& sink) : BaseInputPin(sink, L"In"), sink_(sink) {}
    // Takes whatever is offered, so the connection depends on the grabber's side alone.
    bool CheckMediaType(const AM_MEDIA_TYPE&) override { return true; }

   protected:
    HRESULT OnReceive(IMediaSample* sample) override {
      ++sink_.received;
      return S_OK;
    }

   private:
    // The pin is a member of the sink, so this reference cannot outlive its target.
    CountingSink& sink_;
  };
  CountingSink() : BaseFilter(GUID_NULL), pin_(*this) {}
  ~CountingSink() override = default;
  SinkPin pin_;
};

TEST_F(SampleGrabberTest, PassesEachSampleDownstreamUnchanged) {
  // Wired by hand instead of through Connect, because the sink takes the renderer's place.
  source = TestSource::Create(Rgb24(8, 2));
  ComPtr<CountingSink> sink = CountingSink::Create();
  ASSERT_EQ(source->Output()->Connect(PinAt(filter.Get(), 0).Get(), nullptr), S_OK);
  ASSERT_EQ(PinAt(filter.Get(), 1)->Connect(sink->Input(), nullptr), S_OK);
  ComPtr<RecordingCallback> callback = RecordingCallback::Create();
  ASSERT_EQ(grabber->SetCallback(callback.Get(), 1), S_OK);
  ASSERT_EQ(source->Push(48, 3), S_OK);
  ASSERT_EQ(source->Push(48, 4), S_OK);
  EXPECT_EQ(sink->received, 2);
  EXPECT_EQ(callback->BufferCalls(), 2);
  // The fixture's destructor does not know the sink, so the test must break that connection
  // itself.
  DisconnectAll({source.Get(), filter.Get(), sink.Get()});
}

TEST_F(SampleGrabberTest, SampleCallbackWhenAskedForMethodZero) {
  ComPtr<RecordingCallback> callback = RecordingCallback::Create();
  // Method 0 selects SampleCB and method 1 selects BufferCB; a sample goes to one of them, not to
  // both.
  ASSERT_EQ(grabber->SetCallback(callback.Get(), 0), S_OK);
  ASSERT_EQ(Connect(Rgb24(8, 2)), S_OK);
  ASSERT_EQ(source->Push(48, 1), S_OK);
  EXPECT_EQ(callback->SampleCalls(), 1);
  EXPECT_EQ(callback->BufferCalls(), 0);
}

TEST_F(SampleGrabberTest, SetCallbackHoldsOneReferenceToTheCurrentCallback) {
  ComPtr<RecordingCallback> first = RecordingCallback::Create();
  ComPtr<RecordingCallback> second = RecordingCallback::Create();
  ASSERT_EQ(grabber->SetCallback(first.Get(), 1), S_OK);
  // One reference is the test's ComPtr and the other the grabber's.
  EXPECT_EQ(first->Refs(), 2u);
  ASSERT_EQ(grabber->SetCallback(second.Get(), 1), S_OK);
  EXPECT_EQ(first->Refs(), 1u);
  EXPECT_EQ(second->Refs(), 2u);
  ASSERT_EQ(grabber->SetCallback(nullptr, 1), S_OK);
  EXPECT_EQ(second->Refs(), 1u);
}

// A sample calls the callback without a reference of its own, so replacing it
// while samples can arrive could free it mid-call.
TEST_F(SampleGrabberTest, CallbackChangesOnlyWhileStopped) {
  ComPtr<RecordingCallback> callback = RecordingCallback::Create();
  ASSERT_EQ(grabber->SetCallback(callback.Get(), 1), S_OK);
  ASSERT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(grabber->SetCallback(nullptr, 1), VFW_E_NOT_STOPPED);
  // The refused call must leave the old callback installed, with the grabber's reference intact.
  EXPECT_EQ(callback->Refs(), 2u);
  ASSERT_EQ(filter->Stop(), S_OK);
  EXPECT_EQ(grabber->SetCallback(nullptr, 1), S_OK);
}

TEST_F(SampleGrabberTest, AcquireSampleMemoryOnlyForTheSampleInDelivery) {
  // Memory that belongs to no sample at all.
  BYTE outside[16] = {};
  ComPtr<ISampleMemory> memory;
  EXPECT_EQ(AcquireSampleMemory(outside, 16, memory.Receive()), E_INVALIDARG);
  EXPECT_FALSE(memory);

  ComPtr<RecordingCallback> callback = RecordingCallback::Create();
  ASSERT_EQ(grabber->SetCallback(callback.Get(), 1), S_OK);
  ASSERT_EQ(Connect(Rgb24(8, 2)), S_OK);
  ASSERT_EQ(source->Push(48, 0), S_OK);
  EXPECT_EQ(callback->LastAcquire(), S_OK);
  // After the callback returned, the same range is no longer in delivery.
  EXPECT_EQ(AcquireSampleMemory(callback->LastBuffer(), 48, memory.Receive()), E_INVALIDARG);
}

TEST_F(SampleGrabberTest, AcquireSampleMemoryRejectsOtherRangesInsideDelivery) {
  // Lives on the stack, so AddRef and Release return fixed values and never delete it. It probes
  // from inside BufferCB because that is when a range counts as in delivery.
  struct Probe : ISampleGrabberCB {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* buffer, long length) override {
      ComPtr<ISampleMemory> m;
      // With 48 bytes this asks for 47 starting at offset 1, which still ends at the block's end,
      // so only the start is wrong. The next call asks for 49, one byte too many.
      offset = AcquireSampleMemory(buffer + 1, length - 1, m.Receive());
      longer = AcquireSampleMemory(buffer, length + 1, m.Receive());
      // The reference reports the block's length: a prefix would show more.
      shorter = AcquireSampleMemory(buffer, length - 1, m.Receive());
      // Asked last, to show that the refusals before it do not spoil a correct request.
      exact = AcquireSampleMemory(buffer, length, m.Receive());
      return S_OK;
    }
    // Each starts at the opposite of its expected result, so the test fails if BufferCB is never
    // called.
    HRESULT offset = S_OK, longer = S_OK, shorter = S_OK, exact = E_FAIL;
  } probe;
  ASSERT_EQ(grabber->SetCallback(&probe, 1), S_OK);
  ASSERT_EQ(Connect(Rgb24(8, 2)), S_OK);
  ASSERT_EQ(source->Push(48, 0), S_OK);
  EXPECT_EQ(probe.offset, E_INVALIDARG);
  EXPECT_EQ(probe.longer, E_INVALIDARG);
  EXPECT_EQ(probe.shorter, E_INVALIDARG);
  EXPECT_EQ(probe.exact, S_OK);
  // The probe dies with this test body, before the fixture releases the grabber, which must not be
  // left holding a pointer to it.
  grabber->SetCallback(nullptr, 1);
}

TEST_F(SampleGrabberTest, BufferedSampleIsTheLatestWithoutACopy) {
  ComPtr<IMediaSample> sample;
  EXPECT_TRUE(FAILED(grabber->GetCurrentSample(sample.Receive()))) << "not buffering";
  ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
  ASSERT_EQ(Connect(Rgb24(8, 2)), S_OK);
  // Buffering is on but nothing has arrived yet, which gives a different state from not buffering.
  EXPECT_EQ(grabber->GetCurrentSample(sample.Receive()), VFW_E_WRONG_STATE);

  ASSERT_EQ(source->Push(48, 7), S_OK);
  ASSERT_EQ(source->Push(48, 9), S_OK);
  ASSERT_EQ(grabber->GetCurrentSample(sample.Receive()), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  EXPECT_EQ(data[0], 9);

  long size = 0;
  // A null buffer asks for the needed size alone; the second call passes the memory to fill.
  ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
  EXPECT_EQ(size, 48);
  // Twelve longs of at least 4 bytes each hold the 48 bytes; GetCurrentBuffer takes its buffer as
  // a long pointer.
  std::vector<long> copy(12);
  ASSERT_EQ(grabber->GetCurrentBuffer(&size, copy.data()), S_OK);
  EXPECT_EQ(reinterpret_cast<BYTE*>(copy.data())[47], 9);
}

TEST_F(SampleGrabberTest, FaultPointsFailTheirCalls) {
  struct Case {
    const char* call;
    std::function<HRESULT()> make;
  };
  // Declared before the table, whose lambdas capture it and queried by reference.
  AM_MEDIA_TYPE mt{};
  ComPtr<ISampleGrabber> queried;
  const Case cases[] = {
      {"QueryInterface(IID_ISampleGrabber)",
       [&] { return filter->QueryInterface(IID_ISampleGrabber, queried.ReceiveVoid()); }},
      {"ISampleGrabber::SetMediaType", [&] { return grabber->SetMediaType(&mt); }},
      {"ISampleGrabber::SetBufferSamples", [&] { return grabber->SetBufferSamples(TRUE); }},
      {"ISampleGrabber::SetCallback", [&] { return grabber->SetCallback(nullptr, 1); }},
      {"ISampleGrabber::GetConnectedMediaType", [&] { return grabber->GetConnectedMediaType(&mt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The final 1 limits the fault to a single call, so each row is made twice: once to fail and
    // once to get past it.
    ASSERT_EQ(orvel_fault_set(c.call, E_OUTOFMEMORY, 1), 0);
    EXPECT_EQ(c.make(), E_OUTOFMEMORY);
    EXPECT_FALSE(queried) << "a failed query leaves the out pointer null";
    // Not compared with S_OK, because GetConnectedMediaType on the unconnected grabber still
    // fails, with VFW_E_NOT_CONNECTED.
    EXPECT_NE(c.make(), E_OUTOFMEMORY) << "only the first call fails";
    orvel_faults_clear();
    // The second call of the first row fills this pointer; left set, it would fail the null check
    // in the next row.
    queried.Reset();
  }
}

}  // namespace
}  // namespace filters_test
