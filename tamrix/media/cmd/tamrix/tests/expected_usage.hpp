// The tool's usage text, written out in full for the end-to-end tests.
#pragma once

#include <string>

namespace tamrix::cli::testing {

// U+1F441 U+FE0F, followed by two spaces in the first line.
inline const std::string kUsage =
    "\xF0\x9F\x91\x81\xEF\xB8\x8F  Tamrix CLI (tamrix) - 全能图像与媒体处理工具 v1.0.0\n\n"
    "用法:\n"
    "  tamrix [flags] [file]           # 处理已有文件\n"
    "  tamrix --qrcode --data \"...\"      # 生成二维码\n"
    "  tamrix --captcha -o c.png       # 生成验证码\n\n"
    "常见示例:\n"
    "  tamrix photo.jpg                # 查看图片信息及主色调\n"
    "  tamrix code.png --decode        # 识别二维码/条码\n"
    "  tamrix in.png -o out.png --blur 2 --grayscale  # 批量图像处理\n"
    "  tamrix video.mp4 --type video -o p.webp        # 生成视频动态预览\n"
    "  tamrix video.mp4 --time 10.5 -o frame.jpg      # 提取视频指定时间帧\n\n"
    "参数详解:\n"
    "  -blur float\n    \t模糊程度 (sigma)\n"
    "  -brightness float\n    \t亮度调整 (-100 到 100)\n"
    "  -contrast float\n    \t对比度调整 (-100 到 100)\n"
    "  -data string\n    \t生成二维码/条码的内容\n"
    "  -decode\n    \t识别图像中的二维码或条码\n"
    "  -grayscale\n    \t转为灰度图\n"
    "  -height int\n    \t高度 (针对预览、条码、验证码、缩放)\n"
    "  -inspect\n    \t查看图像详细元数据 (默认行为)\n"
    "  -len int\n    \t验证码长度 (default 4)\n"
    "  -o string\n    \t输出文件路径 (如: out.png, out.webp)\n"
    "  -resize string\n    \t缩放尺寸 (格式: 800x600)\n"
    "  -rotate float\n    \t顺时针旋转角度\n"
    "  -size int\n    \t生成的二维码尺寸 (正方形) (default 256)\n"
    "  -time float\n    \t提取视频帧的时间点 (秒)\n"
    "  -type string\n    \t预览类型: image, video, audio (自动识别后缀)\n"
    "  -v\t显示版本信息\n"
    "  -width int\n    \t宽度 (针对预览、条码、验证码、缩放)\n";

}  // namespace tamrix::cli::testing
