// Glyph cache files: the cache of one face and size kept in the savedata folder, its loading and writing back, and the
// start-up builder of caches for the faces the settings file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/text.h"
#include "graphics/gfx_report.h"
#include "savedata/savedata.h"
#include "shell/settings.h"
#include "text/text.h"

namespace vk {
namespace {

using namespace glyph_file;

constexpr uint32_t kCacheGrowth = 0x80000;
constexpr size_t kCodes = 65536;

// Script sizes become the 4x fields as 32-bit integers do, wrapping instead of overflowing.
int32_t Field(int32_t size) { return int32_t(4u * uint32_t(size)); }

// The face as the 260-byte name field can hold it: up to the first NUL, at most 259 bytes.
std::string FaceField(std::string_view face) {
  std::string name(face.substr(0, face.find('\0')));
  CutText(&name, kFaceSize - 1);
  return name;
}

GlyphCache EmptyCache(std::string_view face, int32_t width_field, int32_t height_field) {
  GlyphCache c;
  c.face.assign(face);
  c.width_field = width_field;
  c.height_field = height_field;
  c.widths.assign(kCodes, 0);
  c.offsets.assign(kCodes, 0);
  c.data.assign(kCacheGrowth, 0);
  c.used = 4;
  c.dirty = false;
  return c;
}

// Opens a regular file for reading without blocking on anything else put under its name.
FILE* OpenRegular(const std::string& path, uint64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  *size = uint64_t(st.st_size);
  return f;
}

bool WriteCacheFile(const GlyphCache& cache) {
  return EnsureSaveFolder() &&
         WriteFileAtomically(GlyphCacheFilePath(cache.face, cache.width_field, cache.height_field),
                             GlyphCacheImage(cache));
}

// The characters most games show, so that a fresh installation draws them from the cache:
// the common symbols, the kana, and kanji in code order (first level, then second level).
constexpr const char* kBuiltInList[] = {
    "　、。・：？！゛々ー―～…“”（）｛｝「」『』＝＜＞％＆☆♪ｗ",
    "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちっつづてでとどなにぬねのはばぱひびぴふぶぷへべぺ"
    "ほぼぽまみむめもゃやゅゆょよらりるれろわをん",
    "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチッツテデトドナニヌネノハバパヒビピフブプヘベペホ"
    "ボポマミムメモャヤュユョヨラリルレロワヲンヴヵヶ",
    "〝〟",
    "亜阿哀愛悪握旭芦圧扱綾安暗案以伊位依偉囲委威意慰易為異移維緯胃衣違遺医井域育磯一",
    "逸稲茨印員因引飲院陰隠右宇羽雨渦浦運雲営影映栄永泳英衛鋭液疫益駅悦越閲円園宴延援",
    "沿演炎煙猿縁遠鉛塩汚央奥往応押横欧殴王黄岡沖荻億屋憶乙卸恩温穏音下化仮何価佳加可",
    "嘉夏嫁家科暇果架歌河火稼花荷華菓課貨過霞我画芽賀雅餓介会解回塊壊快怪悔懐戒拐改械",
    "海灰界皆絵開階貝外害慨概涯街該垣柿各拡格核獲確穫覚角較郭閣隔革学岳楽額掛笠梶潟割",
    "喝括活滑葛轄株蒲釜鎌鴨刈瓦乾冠寒刊勘勧巻喚完官寛干幹患感慣憾換敢款歓汗漢環甘監看",
    "管簡緩缶肝艦観貫還鑑間関陥韓館丸含岸眼岩頑顔願企危喜器基奇寄岐希幾忌揮机旗既期棋",
    "棄機帰毅気畿祈季紀規記貴起軌輝飢騎鬼亀偽儀宜戯技欺犠疑義議菊吉喫詰却客脚虐逆丘久",
    "休及吸宮弓急救求泣球究窮級糾給旧牛去居巨拒拠挙虚許距漁魚京供競共凶協叫境峡強恐恭",
    "挟教橋況狂狭胸脅興郷鏡響驚仰凝業局曲極玉桐勤均錦琴禁筋緊菌近金銀九倶句区苦駆駒具",
    "愚空偶遇隅釧屈掘靴窪熊栗繰桑勲君薫訓群軍郡係傾刑兄啓圭型契形径恵慶憩掲携敬景桂系",
    "経継計警軽芸迎鯨劇撃激欠決潔穴結血月件健兼券剣圏堅嫌建憲懸検権犬献研県肩見謙賢軒",
    "遣険顕験元原厳幻弦減源玄現言限個古呼固孤己庫戸故枯湖虎誇雇顧鼓五互伍午呉吾娯後御",
    "悟碁語誤護交候光公功効厚口向后好孝宏工巧幸広康弘恒慌抗拘控攻晃更校構江洪浩港溝甲",
    "皇硬稿紅紘絞綱耕考肯航荒行衡講貢購郊酵鉱鋼降項香高剛号合豪克刻告国穀酷黒獄腰骨込",
    "今困婚恨懇昆根混紺魂佐唆左差査砂詐鎖座挫債催再最妻宰彩才採栽歳済災砕祭斎細菜裁載",
    "際剤在材罪財坂阪堺咲崎埼作削昨策索錯桜笹冊刷察撮擦札殺雑皿三傘参山惨散産算賛酸暫",
    "残仕使刺司史四士始姉姿子市師志思指支孜施旨枝止死氏祉私糸紙紫脂至視詞詩試誌諮資飼",
    "歯事似児字寺慈持時次滋治磁示耳自辞鹿式識軸七執失室湿疾質実篠柴芝舎写射捨赦斜煮社",
    "者謝車遮蛇邪借釈若寂弱主取守手朱殊狩珠種趣酒首受寿授樹需収周宗就州修拾秀秋終習臭",
    "舟衆襲週酬集住充十従柔汁渋獣縦重銃宿祝縮粛塾熟出術述俊春瞬駿准循旬淳準潤盾純巡順",
    "処初所暑曙庶緒署書諸助女序徐除傷償勝匠召商唱奨将小少尚庄床彰承招掌昇昌昭晶松沼消",
    "渉焼焦照症省祥称章笑粧紹衝訟証詳象賞鐘障上丈乗冗剰城場壌常情条浄状畳蒸譲醸飾植殖",
    "織職色触食辱尻伸信侵娠寝審心慎振新晋森浸深申真神紳臣親診身辛進針震人仁刃尋尽腎迅",
    "陣須図吹垂推水炊睡粋衰遂酔随瑞髄数枢据杉菅雀澄寸世瀬是制勢姓征性成政整星晴正清牲",
    "生盛精聖声製西誠誓請青静斉税隻席惜昔析石積籍績責赤跡切接摂折設窃節説雪絶舌仙先千",
    "占宣専川戦扇泉浅洗染潜旋線繊船薦践選銭鮮前善然全措曽狙疎礎祖粗素組訴阻僧創双倉喪",
    "壮奏層想捜掃操早巣槽燥争相窓総聡草荘葬装走送遭騒像増憎臓蔵贈造促側則即息束測足速",
    "俗属族続卒存孫尊損村他多太妥打駄体対耐帯待怠態替泰滞胎袋貸退逮隊代台大第題鷹滝卓",
    "宅択拓沢濯託濁諾達辰奪脱棚谷丹単嘆担探淡炭短端胆誕鍛団壇弾断暖段男談値知地恥智池",
    "痴稚置致遅築畜竹筑蓄秩窒茶着中仲宙忠抽昼柱注虫駐猪著貯丁兆帳庁弔張彫徴懲挑朝潮町",
    "眺聴腸調超跳長頂鳥直沈珍賃鎮陳津墜追痛通塚漬辻椿坪釣鶴亭低停偵貞呈堤定帝底庭廷弟",
    "抵提程締艇訂邸鄭泥摘敵的適哲徹撤鉄典天展店添転点伝殿田電吐塗徒斗渡登途都努度土怒",
    "倒党冬凍刀唐塔島嶋悼投搭東桃棟盗湯灯当等答筒糖統到藤討豆踏逃透陶頭騰闘働動同堂導",
    "洞童道銅得徳特督毒独読栃突届敦豚鈍奈那内鍋縄南軟難二尼肉日乳入如尿任妊忍認寧猫熱",
    "年念燃粘之悩濃納能脳農把覇波派破馬俳廃拝排敗杯背肺輩配倍培梅買売賠萩伯博拍柏泊白",
    "舶薄迫漠爆縛麦函箱肌畑畠八発髪伐罰抜閥鳩伴判半反搬板版犯班繁般販範飯晩番盤磐否妃",
    "彼悲扉批披比疲皮碑秘肥被費避非飛樋備尾微美鼻匹彦菱必筆姫媛百俵標氷漂票表評描病秒",
    "苗品浜貧賓頻敏瓶不付夫婦富布府怖扶敷普浮父符腐膚負赴阜武舞部封風伏副復幅服福腹複",
    "覆淵払沸仏物分噴墳憤奮粉紛雰文聞併兵幣平弊柄並閉陛米壁別偏変片編辺返遍便勉弁保舗",
    "捕歩補穂募墓暮母簿俸包呆報奉宝峰崩抱放方法泡砲縫胞芳訪豊邦飽鵬乏亡傍坊妨帽忘忙房",
    "暴望棒冒紡肪膨謀貿防北僕墨撲朴牧没堀幌奔本翻凡盆摩磨魔麻埋妹枚毎幕膜俣又末万慢満",
    "漫味未魅密稔脈妙民眠務夢無矛霧娘名命明盟迷銘鳴滅免綿面模茂毛猛盲網木黙目戻問紋門",
    "也夜野弥矢役約薬訳躍靖柳油癒諭輸唯優勇友憂有猶由祐裕誘遊郵雄融夕予余与誉預幼容揚",
    "揺擁曜楊様洋溶用羊葉要謡踊陽養抑欲浴翌翼羅裸来頼雷絡落乱卵欄蘭覧利履李梨理裏里離",
    "陸律率立略流留硫粒隆竜龍慮旅虜了亮僚両寮料涼猟療糧良量陵領力緑倫厘林臨輪隣塁涙累",
    "類令例冷励礼鈴零霊麗齢暦歴列劣烈裂恋練蓮連炉路露労廊朗浪漏老郎六録論和話賄脇惑枠",
    "亘湾腕",
    "丼侑俐偕傲冤凛凰刹勁厦曼咸哺喘喩嗅嗜嘲囃毀奎姜姚尹屏峙嶌崔崚嶽巖巫已廣彗彙彭徘徠",
    "恣惧惺慄憬抒拉搜摯旛昊昴晏晄晨晟暉曖杞檜栞梛楷椰橙檄櫂鬱毬汪洸洵洒浙渕滉溥漱澤澪",
    "瀋炒焉煥煕煌燎燿珈珀琥瑶璧甕甦瘍瘤皓盧眞瞑礒笏笘箋箏篆簑籠簗絆綺緻羞翔胚脩膠舩茗",
    "萬蔡蓼薔藏藝蜷袁襄訃諧謳貪贅赳趙踪辣鄒銕錮鍼闊魏鴈靡",
};

}  // namespace

std::string GlyphCacheFilePath(std::string_view face, int32_t width_field, int32_t height_field) {
  // The folder is named as the other save files name it; the file's own name is UTF-8.
  std::string name = Cp932ToUtf8(FaceField(face));
  for (char& ch : name)
    if (ch == '/' || ch == '\\') ch = '_';
  char sizes[40];
  std::snprintf(sizes, sizeof sizes, "_%03dx%03d.fcd", width_field, height_field);
  const char* prefix = SettingInt("FONTCACHESMART", 0) != 0 ? "fca_" : "fc_";
  return HostPath(DataPath("savedata")) + "/" + prefix + name + sizes;
}

std::vector<uint8_t> GlyphCacheImage(const GlyphCache& cache) {
  const size_t used = std::min<size_t>(cache.used, cache.data.size());
  std::vector<uint8_t> out(kHeaderSize + used, 0);
  uint8_t* p = out.data();
  PutTextField(p, kFaceSize, cache.face);
  PutU32(p + kWidthField, uint32_t(cache.width_field));
  PutU32(p + kHeightField, uint32_t(cache.height_field));
  const bool tables = cache.widths.size() == kCodes && cache.offsets.size() == kCodes;
  for (size_t k = 0; tables && k < kCodes; ++k) {
    p[kWidthTable + k] = cache.widths[k];
    PutU32(p + kOffsetTable + 4 * k, cache.offsets[k]);
  }
  PutU32(p + kCapacity, uint32_t(cache.data.size()));
  PutU32(p + kUsed, uint32_t(used));
  PutU32(p + kSpare, 0);
  if (used > 0) std::memcpy(p + kHeaderSize, cache.data.data(), used);
  return out;
}

bool ReadGlyphCacheFile(FILE* f, uint64_t file_size, std::string_view face, int32_t width_field, int32_t height_field,
                        GlyphCache* out) {
  if (!f || file_size < kHeaderSize) return false;
  std::vector<uint8_t> head(kHeaderSize);
  if (std::fread(head.data(), 1, kHeaderSize, f) != kHeaderSize) return false;
  const uint8_t* p = head.data();
  // A file of another face or size (renamed, or damaged) is not this cache.
  if (GetTextField(p, kFaceSize) != face || strnlen(reinterpret_cast<const char*>(p), kFaceSize) == kFaceSize)
    return false;
  if (GetI32(p + kWidthField) != width_field || GetI32(p + kHeightField) != height_field) return false;
  const uint32_t used = GetU32(p + kUsed);
  // The used size is checked against the file before anything is allocated for it.
  if (used < 4 || used > kMaxData || used > file_size - kHeaderSize) return false;
  const uint64_t rows = height_field > 0 ? uint64_t(height_field / 4) : 0;
  GlyphCache c;
  c.face.assign(face);
  c.width_field = width_field;
  c.height_field = height_field;
  c.widths.assign(p + kWidthTable, p + kWidthTable + kCodes);
  c.offsets.resize(kCodes);
  for (size_t k = 0; k < kCodes; ++k) {
    const uint32_t offset = GetU32(p + kOffsetTable + 4 * k);
    c.offsets[k] = offset;
    if (c.widths[k] == 0 || offset == 0) continue;  // absent
    if (offset < 4 || uint64_t(offset) + rows * c.widths[k] > used) return false;
  }
  try {
    c.data.assign(size_t(used) + kCacheGrowth, 0);
  } catch (const std::bad_alloc&) {
    OutOfMemory("malloc");
  }
  if (std::fread(c.data.data(), 1, used, f) != used) return false;
  c.used = used;
  c.dirty = false;
  *out = std::move(c);
  return true;
}

void FlushGlyphCache() {
  GlyphCache& c = CurrentGlyphCache();
  if (!c.face.empty() && SettingInt("LOADSAVEDISABLE", 0) == 0 && c.dirty) {
    // An unwritable file is not written; the previous file stays as it was.
    if (!WriteCacheFile(c)) DebugLog("glyph cache file could not be written");
  }
  DropGlyphCache();
}

void SelectGlyphCache(std::string_view face, int32_t height, int32_t width) {
  FlushGlyphCache();
  const std::string name = FaceField(face);
  const int32_t hf = Field(height), wf = Field(width);
  if (name.empty()) {
    // Caching stays off; the fields are kept as given.
    CurrentGlyphCache().height_field = hf;
    CurrentGlyphCache().width_field = wf;
    return;
  }
  uint64_t size = 0;
  GlyphCache loaded;
  bool ok = false;
  if (FILE* f = OpenRegular(GlyphCacheFilePath(name, wf, hf), &size)) {
    ok = ReadGlyphCacheFile(f, size, name, wf, hf, &loaded);
    std::fclose(f);
  }
  CurrentGlyphCache() = ok ? std::move(loaded) : EmptyCache(name, wf, hf);
}

const std::vector<uint32_t>& BuiltInCacheCharacters() {
  static const std::vector<uint32_t> codes = [] {
    std::vector<uint32_t> out;
    for (const char* part : kBuiltInList) {
      const std::string text = Utf8ToCp932(part);
      for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        uint32_t code = uint8_t(text[i]);
        if (n == 2) code |= uint32_t(uint8_t(text[i + 1])) << 8;
        out.push_back(code);
        i += n;
      }
    }
    return out;
  }();
  return codes;
}

void BuildGlyphCacheFiles() {
  if (SettingInt("LOADSAVEDISABLE", 0) != 0) return;
  const char* sets[2][3] = {{"FC_NAME", "FC_HEIGHT", "FC_WIDTH"}, {"FC_NAME2", "FC_HEIGHT2", "FC_WIDTH2"}};
  for (const auto& keys : sets) {
    const std::string name = FaceField(SettingText(keys[0], ""));
    const int32_t height = SettingInt(keys[1], 0), width = SettingInt(keys[2], 0);
    // Sizes a line could never be drawn at get no file either.
    if (name.empty() || height < 1 || height > 1024 || width < 1 || width > 1024) continue;
    uint64_t size = 0;
    if (FILE* f = OpenRegular(GlyphCacheFilePath(name, Field(width), Field(height)), &size)) {
      std::fclose(f);
      continue;  // built before
    }
    GlyphCache c = EmptyCache(name, Field(width), Field(height));
    RasteriseIntoCache(c, name, height, width, BuiltInCacheCharacters());
    if (!WriteCacheFile(c)) DebugLog("glyph cache file could not be written");
  }
}

}  // namespace vk
