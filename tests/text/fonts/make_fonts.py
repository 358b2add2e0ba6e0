# Writes a tiny TrueType font of family VkFuzz: glyph 1 a square, glyph 2 a triangle, glyph 3 a square
# 32 em across. make_fonts.py OUT [square|triangle|huge]: what 'A' draws (the square when not given);
# 'B' draws the triangle and U+3042 the square.
import struct, sys
def u16(v): return struct.pack('>H', v & 0xFFFF)
def i16(v): return struct.pack('>h', v)
def u32(v): return struct.pack('>I', v & 0xFFFFFFFF)
def glyph(contours):
    pts=[p for c in contours for p in c]
    xs=[p[0] for p in pts]; ys=[p[1] for p in pts]
    out=i16(len(contours))+i16(min(xs))+i16(min(ys))+i16(max(xs))+i16(max(ys))
    end=-1
    for c in contours:
        end+=len(c); out+=u16(end)
    out+=u16(0)  # no instructions
    out+=bytes([0x01]*len(pts))  # on-curve, long x and y
    px=py=0
    for x,y in pts: out+=i16(x-px); px=x
    for x,y in pts: out+=i16(y-py); py=y
    if len(out)%2: out+=b'\0'
    return out
glyphs=[b'', glyph([[(100,0),(100,700),(600,700),(600,0)]]), glyph([[(50,0),(350,700),(650,0)]]),
        glyph([[(-16000,-16000),(-16000,16000),(16000,16000),(16000,-16000)]])]
glyf=b''.join(glyphs); loca=b''; off=0
for g in glyphs: loca+=u16(off//2); off+=len(g)
loca+=u16(off//2)
n=len(glyphs)
head=u32(0x00010000)+u32(0x00010000)+u32(0)+u32(0x5F0F3CF5)+u16(0x000B)+u16(1000)+b'\0'*16+i16(0)+i16(0)+i16(700)+i16(700)+u16(0)+u16(8)+i16(2)+i16(0)+i16(0)
hhea=u32(0x00010000)+i16(800)+i16(-200)+i16(0)+u16(700)+i16(0)+i16(0)+i16(650)+i16(1)+i16(0)+i16(0)+b'\0'*8+i16(0)+u16(n)
maxp=u32(0x00010000)+u16(n)+u16(4)+u16(1)+u16(0)+u16(0)+u16(2)+u16(0)+u16(0)+u16(0)+u16(0)+u16(0)+u16(0)+u16(0)+u16(0)
hmtx=u16(500)+i16(0)+u16(700)+i16(100)+u16(700)+i16(50)+u16(700)+i16(-16000)
os2=(u16(1)+i16(600)+u16(400)+u16(5)+u16(0)+i16(650)+i16(700)+i16(0)+i16(140)+i16(650)+i16(700)+i16(0)+i16(480)
     +i16(50)+i16(250)+i16(0)+b'\0'*10+u32(1)+u32(0x10000)+u32(0)+u32(0)+b'VKFZ'+u16(0x40)+u16(0x20)+u16(0x3042)
     +i16(800)+i16(-200)+i16(0)+u16(800)+u16(200)+u32(0x00020001)+u32(0))
# cmap format 4: 'A'->1, 'B'->2, U+3042->1
a={'square':1,'triangle':2,'huge':3}[sys.argv[2] if len(sys.argv)>2 else 'square']
segs=[(0x41,0x41,a),(0x42,0x42,2),(0x3042,0x3042,1),(0xFFFF,0xFFFF,None)]
sc=len(segs); ends=b''.join(u16(e) for s,e,g in segs); starts=b''.join(u16(s) for s,e,g in segs)
deltas=b''.join(u16((g-s) if g is not None else 1) for s,e,g in segs)
ros=u16(0)*sc
body=u16(2*sc)+u16(2)+u16(1)+u16(0)+ends+u16(0)+starts+deltas+ros
sub=u16(4)+u16(6+len(body))+u16(0)+body
cmap=u16(0)+u16(1)+u16(3)+u16(1)+u32(12)+sub
def name_table(recs):
    strs=b''; rr=b''
    for nid,s in recs:
        b=s.encode('utf-16-be'); rr+=u16(3)+u16(1)+u16(0x409)+u16(nid)+u16(len(b))+u16(len(strs)); strs+=b
    return u16(0)+u16(len(recs))+u16(6+12*len(recs))+rr+strs
name=name_table([(1,'VkFuzz'),(2,'Regular'),(4,'VkFuzz Regular'),(6,'VkFuzz-Regular')])
post=u32(0x00030000)+u32(0)+i16(-100)+i16(50)+u32(0)+u32(0)+u32(0)+u32(0)+u32(0)
tables={b'OS/2':os2,b'cmap':cmap,b'glyf':glyf,b'head':head,b'hhea':hhea,b'hmtx':hmtx,b'loca':loca,b'maxp':maxp,b'name':name,b'post':post}
tags=sorted(tables); nt=len(tags)
out=u32(0x00010000)+u16(nt)+u16(128)+u16(3)+u16(nt*16-128)
off=12+16*nt; data=b''
def cks(b):
    b=b+b'\0'*((4-len(b)%4)%4); return sum(struct.unpack('>%dI'%(len(b)//4),b))&0xFFFFFFFF
for t in tags:
    d=tables[t]; out+=t+u32(cks(d))+u32(off+len(data))+u32(len(d)); data+=d+b'\0'*((4-len(d)%4)%4)
open(sys.argv[1],'wb').write(out+data)
